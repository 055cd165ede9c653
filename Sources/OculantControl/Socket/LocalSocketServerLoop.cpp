#include "OculantControl/Socket/LocalSocketServerLoop.h"

#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketError.h"
#include "OculantControl/Socket/SocketText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace oculant {

namespace {

using SteadyClock = std::chrono::steady_clock;

ControlResponse invalidRequest(const std::exception& error) {
    return ControlResponse::failure(error.what(), std::string(ControlReplyCode::invalidRequest));
}

ControlResponse tooBusy() {
    return ControlResponse::failure(SocketText::busy, std::string(ControlReplyCode::unavailable));
}

SteadyClock::duration seconds(double count) {
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(count));
}

} // namespace


LocalSocketServer::Loop::Loop(Handler handler, Options options)
    : m_handler(std::move(handler)), m_options(options),
      m_slots({.slots = std::max<std::size_t>(options.maximumConnections, 1), .giveWayAfter = seconds(options.giveWayAfter)}) {
    m_epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
    m_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_epoll.valid() || !m_wake.valid())
        throw SocketError("Listen on control socket", errno);
    epoll_event event{.events = EPOLLIN, .data = {.u64 = wakeKey}};
    if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_wake.get(), &event) != 0)
        throw SocketError("Listen on control socket", errno);
}

void LocalSocketServer::Loop::attach(LocalSocketServer& server) {
    watchListener(server.m_binding->listener());
    if (server.m_binding->watch() >= 0) {
        epoll_event event{.events = EPOLLIN, .data = {.u64 = watchKey}};
        if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, server.m_binding->watch(), &event) != 0)
            throw SocketError("Listen on control socket", errno);
    }
    m_server = &server;
}

void LocalSocketServer::Loop::watchListener(int listener) {
    epoll_event event{.events = EPOLLIN, .data = {.u64 = listenerKey}};
    if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, listener, &event) != 0)
        throw SocketError("Listen on control socket", errno);
    m_listening = true;
    m_admission.queueFoundEmpty(m_options.clock()); // a new listener's queue starts empty
}

// The server's listener and watch are its own to close; from here on the loop touches neither.
void LocalSocketServer::Loop::endAccepting() {
    if (!m_server)
        return;
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, m_server->m_binding->listener(), nullptr);
    m_listening = false;
    if (m_server->m_binding->watch() >= 0)
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, m_server->m_binding->watch(), nullptr);
    m_server = nullptr;
}

void LocalSocketServer::Loop::answer(std::uint64_t connection, std::optional<ControlResponse> response) {
    if (onServingThread()) {
        deliver(connection, std::move(response));
        return;
    }
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = m_completions.empty(); // the loop takes them all at once
        m_completions.push_back({connection, std::move(response)});
    }
    if (first)
        wake();
}

void LocalSocketServer::Loop::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
}

LocalSocketServer::ReplyTicket::~ReplyTicket() {
    if (used)
        return;
    if (auto owner = loop.lock())
        owner->answer(connection, std::nullopt);
}

void LocalSocketServer::Reply::operator()(ControlResponse response) const {
    if (!m_ticket || !m_ticket->claim())
        return;
    if (auto loop = m_ticket->loop.lock())
        loop->answer(m_ticket->connection, std::move(response));
}

// A client that closed its end leaves the connection hung up (POLLHUP). One that only shut down
// its writing (POLLRDHUP alone) still reads, and so still waits for the answer.
bool LocalSocketServer::Reply::callerGone() const {
    if (!m_ticket)
        return false;
    std::lock_guard lock(m_ticket->mutex);
    if (m_ticket->used)
        return false;
    pollfd connection{.fd = m_ticket->socket, .events = 0, .revents = 0};
    int ready;
    do {
        ready = ::poll(&connection, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (connection.revents & (POLLHUP | POLLERR)) != 0;
}

// One turn: whatever the descriptor reported, the requests that came whole, then the time-outs
// that have come.
void LocalSocketServer::Loop::serve() {
    m_servingThread = std::this_thread::get_id();
    m_serving = true;
    const auto turnStarted = m_options.clock();
    m_admission.beginTurn(turnStarted);
    m_acceptedThisTurn = 0;
    const bool listening = m_server && m_listening; // whether the look below includes the listener
    epoll_event events[32];
    int count;
    do {
        count = ::epoll_wait(m_epoll.get(), events, std::size(events), 0);
    } while (count < 0 && errno == EINTR);
    bool listenerReady = false;
    bool watchReady = false;
    for (int index = 0; index < count; ++index) {
        const auto key = events[index].data.u64;
        if (key == wakeKey) {
            // Read before the replies are taken, so that one handed over after the taking
            // wakes the loop again.
            std::uint64_t value = 0;
            [[maybe_unused]] const auto read = ::read(m_wake.get(), &value, sizeof value);
            takeCompletions();
        } else if (key == listenerKey) {
            listenerReady = true;
        } else if (key == watchKey) {
            watchReady = true;
        } else if (auto found = m_connections.find(key); found != m_connections.end()) {
            auto& connection = found->second;
            if (connection.state == State::reading)
                readRequest(key, connection);
            else if (connection.state == State::writing)
                writeReply(key, connection);
            else if (connection.state == State::draining)
                drained(key, connection, events[index].events);
        }
    }
    // A listener in the watch that did not come up had nothing queued (unless more came up than
    // one look takes).
    if (m_server && listening && !listenerReady && count < static_cast<int>(std::size(events)))
        m_admission.queueFoundEmpty(turnStarted);
    if (m_server && listenerReady)
        acceptPending();
    if (m_server && (watchReady || (m_rebindAt && turnStarted >= *m_rebindAt)))
        restoreSocket(turnStarted);
    carryOut();
    expireDeadlines();
    holdBackOrListen();
    m_admission.endTurn(m_options.clock());
    m_serving = false;
}

LocalSocketServer::Deadline LocalSocketServer::Loop::deadlineFromNow() const {
    return m_options.clock() + seconds(m_options.ioTimeout);
}

// The connections the listener has queued, as far as slots are free or can be freed. A bound
// keeps clients that connect again at once from keeping the loop in one turn; the listener is
// watched level-triggered, so the loop comes back for the rest.
void LocalSocketServer::Loop::acceptPending() {
    const std::size_t bound = 16 * std::max<std::size_t>(m_options.maximumConnections, 1);
    while (m_server && m_acceptedThisTurn < bound && acceptOne())
        ++m_acceptedThisTurn;
    if (m_server && m_acceptedThisTurn >= bound)
        m_admission.queueHeldBack();
}

// False when none was queued, or when the rest is left queued: every slot is taken and none can
// be given up. A connection left queued waits there for a slot; its caller is not turned away.
bool LocalSocketServer::Loop::acceptOne() {
    const auto now = m_options.clock();
    const auto room = m_slots.room(now);
    if (!room.take || acceptingPaused(now)) {
        m_admission.queueHeldBack();
        return false;
    }
    FileDescriptor socket(
        ::accept4(m_server->m_binding->listener(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!socket.valid()) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            m_admission.queueFoundEmpty(now);
        // No descriptor or memory to spare: the connection stays queued, and the listener rests
        // rather than come up again at once.
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
            pauseAccepting(now);
        return error == EINTR || error == ECONNABORTED;
    }
    const auto waitingSince = m_admission.accept(now);
    uid_t peer = 0;
    if (!LineFraming::peerUserID(socket.get(), peer) || peer != m_user)
        return true; // another user's process: closed unanswered
    // A connection in the last descriptors is told the server is too busy at once, so that the
    // application keeps what it needs.
    if (!DescriptorBudget::leavesHeadroom(socket.get(), m_options.openFiles)) {
        try {
            const std::string line = m_encoder.encode(tooBusy()) + "\n";
            [[maybe_unused]] const auto sent =
                ::send(socket.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        } catch (const std::exception&) {
        }
        pauseAccepting(now);
        return false;
    }
    if (room.givingWay)
        refuse(*room.givingWay);
    const auto id = m_nextConnection++;
    auto& connection = m_connections[id];
    connection.socket = std::move(socket);
    connection.deadline = now + seconds(m_options.ioTimeout);
    connection.waitingSince = waitingSince;
    m_slots.opened(id, now);
    readRequest(id, connection); // the request is often there already
    return true;
}

// Tells the client the server is too busy and closes its connection at once. The line is short
// and the client has read nothing yet, so it goes out in one write unless the client has gone.
void LocalSocketServer::Loop::refuse(std::uint64_t id) {
    const auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    try {
        const std::string line = m_encoder.encode(tooBusy()) + "\n";
        [[maybe_unused]] const auto sent =
            ::send(found->second.socket.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } catch (const std::exception&) {
    }
    close(id);
}

void LocalSocketServer::Loop::pauseAccepting(Deadline now) {
    m_acceptPausedUntil = now + seconds(m_options.acceptPause);
    m_admission.queueHeldBack();
    listen(false);
}

// Whether the listener still rests; once its time is up it may be watched again.
bool LocalSocketServer::Loop::acceptingPaused(Deadline now) {
    if (m_acceptPausedUntil && now >= *m_acceptPausedUntil)
        m_acceptPausedUntil.reset();
    return m_acceptPausedUntil.has_value();
}

// Makes the socket again after its removal, or tries once more when that failed. A failure is
// reported when it first comes and whenever its reason changes, and the socket made again
// after one is reported too.
void LocalSocketServer::Loop::restoreSocket(Deadline now) {
    if (m_server->restoreSocket()) {
        m_rebindAt.reset();
        if (std::exchange(m_reportedRebindFailure, std::nullopt) && m_options.rebindReport)
            m_options.rebindReport(std::nullopt);
        return;
    }
    m_rebindAt = now + seconds(m_server->rebindDelay());
    const auto failure = m_server->rebindFailure();
    if (failure != m_reportedRebindFailure) {
        m_reportedRebindFailure = failure;
        if (m_options.rebindReport)
            m_options.rebindReport(failure);
    }
}

// At the end of a turn: while no connection can be taken (every slot kept, none giving way
// yet), the listener leaves the watch, so that its queue does not keep the loop turning; the
// deadline of the first connection that may give way, or a slot that frees, brings it back.
void LocalSocketServer::Loop::holdBackOrListen() {
    if (!m_server)
        return;
    const auto now = m_options.clock();
    const bool room = m_slots.listening(now) && !acceptingPaused(now);
    if (!room)
        m_admission.queueHeldBack();
    listen(room);
}

void LocalSocketServer::Loop::listen(bool on) {
    if (!m_server || on == m_listening)
        return;
    if (on) {
        epoll_event event{.events = EPOLLIN, .data = {.u64 = listenerKey}};
        if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_server->m_binding->listener(), &event) != 0)
            return; // left out: the next turn tries again
    } else {
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, m_server->m_binding->listener(), nullptr);
    }
    m_listening = on;
}

// A freed slot lets the listener back into the watch; a connection queued meanwhile then makes
// the descriptor readable, wherever the slot was freed.
void LocalSocketServer::Loop::close(std::uint64_t id) {
    if (const auto found = m_connections.find(id); found != m_connections.end() && found->second.fitted) {
        m_repliesInFlight -= found->second.fitted;
        --m_fittedReplies;
    }
    m_connections.erase(id);
    m_slots.closed(id);
    if (const auto now = m_options.clock(); !m_listening && m_slots.listening(now) && !acceptingPaused(now))
        listen(true);
}

// Whether the answer would come after the request's caller has given up: the caller waits for
// the tool's time-out of this request from when its connection came. Such a request is refused
// at once rather than carried out for nobody.
bool LocalSocketServer::Loop::tooLateToAnswer(const Connection& connection,
                                              const ControlRequest& request) const {
    return m_admission.tooLate(m_options.clock(), connection.waitingSince,
                               seconds(LocalSocketClient::receiveTimeout(request)));
}

// Takes what has arrived. The request line must be whole by the deadline set at acceptance,
// however the client spreads its bytes, so that slow clients cannot keep the connection slots.
void LocalSocketServer::Loop::readRequest(std::uint64_t id, Connection& connection) {
    auto& bytes = connection.bytes;
    while (true) {
        const std::size_t before = bytes.size();
        bytes.resize(before + LineFraming::readChunkBytes);
        ssize_t received;
        do {
            received = ::recv(connection.socket.get(), bytes.data() + before, LineFraming::readChunkBytes, 0);
        } while (received < 0 && errno == EINTR);
        const int error = errno;
        bytes.resize(before + static_cast<std::size_t>(std::max<ssize_t>(received, 0)));
        if (received < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            watch(id, connection, EPOLLIN);
            return;
        }
        std::optional<std::size_t> length;
        try {
            if (received < 0)
                throw SocketError(LineFraming::readContext, error);
            if (received == 0) // the peer hung up before a line feed
                throw SocketError(LineFraming::readContext, ECONNRESET);
            length = LineFraming::lineLength(bytes, before);
        } catch (const std::exception& failure) {
            startReply(id, connection, invalidRequest(failure));
            return;
        }
        if (length) {
            bytes.resize(*length); // whatever follows the line is dropped
            connection.state = State::ready;
            connection.deadline.reset();
            m_slots.lineCame(id);
            m_ready.push_back(id);
            watch(id, connection, 0); // nothing more is read from it
            return;
        }
    }
}

// The requests that came whole, in order. Before each, whatever has queued at the listener
// meanwhile is taken, so that no caller waits in the system's queue while requests are carried
// out, and the wait of each caller is known to within one request. Once none is left, the lines
// that came in meanwhile on connections taken earlier are read, and carried out in turn: a
// caller whose line came while others were carried out is served, not told at the end of the
// turn that its request never came.
void LocalSocketServer::Loop::carryOut() {
    while (true) {
        if (m_ready.empty()) {
            readArrived();
            if (m_ready.empty())
                return;
        }
        acceptPending();
        const auto id = m_ready.front();
        m_ready.pop_front();
        const auto found = m_connections.find(id);
        if (found != m_connections.end() && found->second.state == State::ready)
            dispatch(id, found->second);
    }
}

// Reads what has come in on every connection still waiting for its request line.
void LocalSocketServer::Loop::readArrived() {
    std::vector<std::uint64_t> reading;
    for (const auto& [id, connection] : m_connections)
        if (connection.state == State::reading)
            reading.push_back(id);
    for (const auto id : reading)
        if (const auto found = m_connections.find(id);
            found != m_connections.end() && found->second.state == State::reading)
            readRequest(id, found->second);
}

// The request is complete: decoded here, then handed to the handler, which may answer before
// it returns; `connection` may be gone then.
void LocalSocketServer::Loop::dispatch(std::uint64_t id, Connection& connection) {
    ControlRequest request;
    try {
        request = WireJSON::decode<ControlRequest>(connection.bytes);
    } catch (const std::exception& error) {
        startReply(id, connection, invalidRequest(error));
        return;
    }
    if (tooLateToAnswer(connection, request)) {
        startReply(id, connection, tooBusy());
        return;
    }
    connection.state = State::waiting;
    connection.deadline.reset();
    connection.bytes = std::string();

    auto ticket = std::make_shared<ReplyTicket>();
    ticket->loop = weak_from_this();
    ticket->connection = id;
    ticket->socket = connection.socket.get();
    const auto began = m_options.clock();
    try {
        m_handler(request, Reply(ticket));
    } catch (const std::exception& error) {
        if (ticket->claim())
            deliver(id, invalidRequest(error));
    }
    m_admission.answered(m_options.clock() - began);
    ticket.reset(); // a reply the handler did not keep closes the connection here
    // Left waiting for a later answer: out of the watch until then, so that more bytes or a
    // hang-up do not keep the loop busy.
    if (auto found = m_connections.find(id); found != m_connections.end() && found->second.state == State::waiting)
        watch(id, found->second, 0);
}

void LocalSocketServer::Loop::takeCompletions() {
    std::vector<Completion> completions;
    {
        std::lock_guard lock(m_mutex);
        completions.swap(m_completions);
    }
    for (auto& completion : completions)
        deliver(completion.connection, std::move(completion.response));
}

void LocalSocketServer::Loop::deliver(std::uint64_t id, std::optional<ControlResponse> response) {
    const auto found = m_connections.find(id);
    if (found == m_connections.end() || found->second.state != State::waiting)
        return; // it timed out or closed meanwhile
    if (!response)
        close(id); // the handler dropped it unanswered
    else
        startReply(id, found->second, std::move(*response));
}

void LocalSocketServer::Loop::startReply(std::uint64_t id, Connection& connection, ControlResponse response) {
    try {
        connection.bytes = m_encoder.encode(std::move(response));
    } catch (const std::exception&) {
        close(id); // nothing can be written
        return;
    }
    connection.bytes.push_back('\n');
    connection.written = 0;
    connection.state = State::writing;
    m_slots.lineCame(id); // a connection being answered no longer gives way
    fitSendBuffer(connection);
    const auto now = m_options.clock();
    connection.replyDeadline = now + seconds(m_options.ioTimeout);
    connection.deadline = std::min(connection.replyDeadline, now + seconds(m_options.replyStall));
    writeReply(id, connection);
}

// A reply of thousands of holds is larger than a socket's usual send buffer: the buffer is made
// to hold a reply of up to `fittedReplyBytes`, where the system allows, so that it goes out in
// one write rather than over turns of the owner's loop (which may be drawing a window meanwhile).
// Such a reply stays in the system's memory until its client reads it, so the replies in flight
// this way are bounded (`Options::replyBudget`, and `maximumFittedReplies` of them); past that,
// and for a larger reply, it is written as the client reads it, each write having to make
// progress in time.
void LocalSocketServer::Loop::fitSendBuffer(Connection& connection) {
    constexpr std::size_t fittedReplyBytes = 1024 * 1024;
    const std::size_t maximumFittedReplies = m_options.maximumFittedReplies;
    constexpr std::size_t progressBufferBytes = 16 * 1024; // the kernel doubles it
    const int fd = connection.socket.get();
    int size = 0;
    socklen_t length = sizeof size;
    const std::size_t wanted = connection.bytes.size();
    if (wanted > fittedReplyBytes || ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size < 0 ||
        static_cast<std::size_t>(size) >= wanted * 2)
        return;
    if (m_repliesInFlight + wanted > m_options.replyBudget || m_fittedReplies >= maximumFittedReplies) {
        // Past the budget the buffer shrinks too, so that a client that never reads holds
        // little of the reply in the system's memory after it is cut off.
        const int small = static_cast<int>(progressBufferBytes);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        return;
    }
    // The kernel doubles the size asked for, for its own bookkeeping, and caps it at the
    // system's limit; a refusal leaves the buffer as it was.
    const int asked = static_cast<int>(wanted);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &asked, sizeof asked) != 0)
        return;
    connection.fitted = wanted;
    m_repliesInFlight += wanted;
    ++m_fittedReplies;
}

// The whole reply is in the send buffer made to fit it: the client is told nothing more comes,
// the slot frees, and the connection stays until the client has read the reply or gone, so that
// the budget knows what is still held.
void LocalSocketServer::Loop::drain(std::uint64_t id, Connection& connection) {
    ::shutdown(connection.socket.get(), SHUT_WR);
    connection.state = State::draining;
    connection.deadline.reset();
    m_slots.closed(id);
    if (const auto now = m_options.clock(); !m_listening && m_slots.listening(now) && !acceptingPaused(now))
        listen(true);
    watch(id, connection, EPOLLOUT | EPOLLRDHUP | EPOLLET);
    if (m_connections.contains(id))
        drained(id, connection, 0);
}

// Closes a draining connection once its client has gone or has read everything.
void LocalSocketServer::Loop::drained(std::uint64_t id, Connection& connection, std::uint32_t events) {
    int unread = 0;
    if ((events & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) != 0 ||
        ::ioctl(connection.socket.get(), SIOCOUTQ, &unread) != 0 || unread <= 0)
        close(id);
}

// Writes as much as the socket takes. The reply must make progress within `replyStall` of the
// last progress, and be out whole by its deadline.
void LocalSocketServer::Loop::writeReply(std::uint64_t id, Connection& connection) {
    const auto& bytes = connection.bytes;
    while (connection.written < bytes.size()) {
        const ssize_t count = ::send(connection.socket.get(), bytes.data() + connection.written,
                                     bytes.size() - connection.written, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch(id, connection, EPOLLOUT);
            if (!m_serving)
                wake(); // a reply given later: the owner's loop must learn its deadline
            return;
        }
        if (count <= 0) {
            close(id); // the client went away or stopped reading; nobody is left to tell
            return;
        }
        connection.written += static_cast<std::size_t>(count);
        connection.deadline =
            std::min(connection.replyDeadline, m_options.clock() + seconds(m_options.replyStall));
    }
    if (connection.fitted)
        drain(id, connection);
    else
        close(id);
}

// Registers the connection for `events`, or takes it out of the loop's watch with 0.
void LocalSocketServer::Loop::watch(std::uint64_t id, Connection& connection, std::uint32_t events) {
    if (connection.watched == events)
        return;
    const int fd = connection.socket.get();
    int result;
    if (events == 0) {
        result = ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, fd, nullptr);
    } else {
        epoll_event event{.events = events, .data = {.u64 = id}};
        result = ::epoll_ctl(m_epoll.get(), connection.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    }
    if (result != 0) {
        close(id); // cannot be watched: closed rather than left hanging
        return;
    }
    connection.watched = events;
}

void LocalSocketServer::Loop::expireDeadlines() {
    const auto now = m_options.clock();
    std::vector<std::uint64_t> expired;
    for (const auto& [id, connection] : m_connections)
        if (connection.deadline && *connection.deadline <= now)
            expired.push_back(id);
    for (const auto id : expired) {
        auto found = m_connections.find(id);
        if (found == m_connections.end())
            continue;
        if (found->second.state == State::reading) {
            startReply(id, found->second, invalidRequest(SocketError(LineFraming::readContext, EAGAIN)));
            continue;
        }
        // A reply whose client read meanwhile, while this loop was busy elsewhere, has not
        // stalled: it goes on if it can, and only one that still cannot is cut off.
        if (found->second.state == State::writing) {
            writeReply(id, found->second);
            found = m_connections.find(id);
            if (found == m_connections.end() || !found->second.deadline || *found->second.deadline > now)
                continue;
        }
        close(id);
    }
}

// The connections' deadlines and, while the listener is out of the watch, the moment the first
// connection still without a line may give way to one queued or the listener's rest ends; and
// the next try at making the socket again.
std::optional<LocalSocketServer::Deadline> LocalSocketServer::Loop::nextDeadline() const {
    std::optional<Deadline> earliest;
    const auto consider = [&earliest](Deadline deadline) {
        if (!earliest || deadline < *earliest)
            earliest = deadline;
    };
    for (const auto& [id, connection] : m_connections)
        if (connection.deadline)
            consider(*connection.deadline);
    if (m_server && !m_listening)
        if (const auto room = m_slots.nextRoom())
            consider(*room);
    if (m_server && m_acceptPausedUntil)
        consider(*m_acceptPausedUntil);
    if (m_server && m_rebindAt)
        consider(*m_rebindAt);
    return earliest;
}

} // namespace oculant
