#include "OculantControl/Socket/LocalSocketServer.h"

#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Protocol/WireResponseEncoder.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/RequestAdmission.h"
#include "OculantControl/Socket/RunningCopy.h"
#include "OculantControl/Socket/SocketError.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantPlatform/Foundation/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oculant {

namespace {


using SteadyClock = std::chrono::steady_clock;

// Accepted only when it is a real directory (not a link), owned by this user, mode exactly 0700.
bool isPrivateDirectory(const std::filesystem::path& directory) {
    return oculant::isPrivateDirectory(directory, ::geteuid());
}

void removeSocketDirectory(const std::filesystem::path& directory) {
    // Only our own real directory; a symbolic link in its place is left alone, and nothing
    // below the directory is followed.
    if (!isPrivateDirectory(directory))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

// The socket directory the endpoint chose: made private right after creating it, and otherwise
// accepted only when it already is. Throws InputError, naming each folder and whose it is, when
// it is not.
void prepareSocketDirectory(const SocketEndpoint& endpoint, const std::filesystem::path& directory) {
    if (::mkdir(directory.c_str(), 0700) == 0)
        ::chmod(directory.c_str(), 0700);
    if (!isPrivateDirectory(directory))
        throw InputError(endpoint.directoryRefusal());
}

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

// The connections behind a server, served by the owner's event loop on the serving thread.
// Everything but `post` (and the replies' bookkeeping) runs there. Replies hold it weakly, so
// that one given from another thread while the server goes away is dropped safely.
class LocalSocketServer::Loop : public std::enable_shared_from_this<Loop> {
  public:
    Loop(Handler handler, Options options);

    // Registers the server's listener and directory watch. Throws SocketError.
    void attach(LocalSocketServer& server);
    // Watches a listener the server made anew.
    void watchListener(int listener);
    // The loop stops accepting and forgets the server; the connections it has stay.
    void endAccepting();

    int descriptor() const { return m_epoll.get(); }
    void serve();
    std::optional<Deadline> nextDeadline() const;

    // A connection's reply, or none when its reply callable was dropped unused. Written at once
    // on the serving thread; from another thread handed to it.
    void answer(std::uint64_t connection, std::optional<ControlResponse> response);

  private:
    // A connection reads its request, is ready once the line came whole, waits for its answer
    // once its request is being carried out, and writes the reply.
    enum class State { reading, ready, waiting, writing };
    struct Connection {
        FileDescriptor socket;
        State state = State::reading;
        std::string bytes; // the request as it arrives, then the reply line
        std::size_t written = 0;
        std::optional<Deadline> deadline;
        Deadline accepted{};
        Deadline waitingSince{}; // when its caller began to wait, at the earliest
        Deadline replyDeadline{}; // when the whole reply must be out, once writing
        std::uint32_t watched = 0; // the epoll events it is registered for; 0 when it is not
    };
    struct Completion {
        std::uint64_t connection;
        std::optional<ControlResponse> response;
    };
    // What the epoll entries carry besides connection numbers.
    static constexpr std::uint64_t wakeKey = 0;
    static constexpr std::uint64_t listenerKey = 1;
    static constexpr std::uint64_t watchKey = 2;
    static constexpr std::uint64_t firstConnection = 16;

    void acceptPending();
    bool acceptOne();
    std::optional<std::uint64_t> givingWay(Deadline now) const;
    void refuse(std::uint64_t id);
    void holdBackOrListen();
    void listen(bool on);
    void carryOut();
    bool tooLateToAnswer(const Connection& connection, const ControlRequest& request) const;
    void readRequest(std::uint64_t id, Connection& connection);
    void readArrived();
    void dispatch(std::uint64_t id, Connection& connection);
    void deliver(std::uint64_t id, std::optional<ControlResponse> response);
    void startReply(std::uint64_t id, Connection& connection, ControlResponse response);
    void writeReply(std::uint64_t id, Connection& connection);
    void fitSendBuffer(Connection& connection);
    void watch(std::uint64_t id, Connection& connection, std::uint32_t events);
    void close(std::uint64_t id);
    void takeCompletions();
    void wake();
    void expireDeadlines();
    Deadline deadlineFromNow() const;
    bool onServingThread() const { return std::this_thread::get_id() == m_servingThread.load(); }

    Handler m_handler;
    Options m_options;
    const uid_t m_user = ::geteuid(); // the only user served
    FileDescriptor m_epoll;
    FileDescriptor m_wake; // an eventfd: replies handed over from other threads, or a new deadline

    // The serving thread's own.
    LocalSocketServer* m_server = nullptr; // while accepting
    std::unordered_map<std::uint64_t, Connection> m_connections;
    std::deque<std::uint64_t> m_ready; // requests that came whole, in order, not yet carried out
    std::uint64_t m_nextConnection = firstConnection;
    std::size_t m_acceptedThisTurn = 0;
    WireResponseEncoder m_encoder;
    bool m_serving = false; // inside serve(): the owner looks at the deadline when it returns
    bool m_listening = false; // the listener is in the watch: false while every slot is kept
    RequestAdmission m_admission{LineFraming::listenBacklog};
    // The thread that made the loop until one calls serve(), then the last one that did.
    std::atomic<std::thread::id> m_servingThread{std::this_thread::get_id()};

    // Shared with the threads that reply.
    std::mutex m_mutex;
    std::vector<Completion> m_completions;
};

// Belongs to one connection's reply callable and its copies. The first call answers; dropping
// the last copy unanswered lets the loop close the connection. The loop closes a waiting
// connection only once it is answered or dropped, so until then `socket` is that connection's
// open descriptor: `callerGone` looks at it under the mutex, and answering takes the mutex too.
struct LocalSocketServer::ReplyTicket {
    std::weak_ptr<Loop> loop;
    std::uint64_t connection = 0;
    int socket = -1;
    std::mutex mutex;
    bool used = false;

    // True for the first caller only: the one that answers.
    bool claim() {
        std::lock_guard lock(mutex);
        return !std::exchange(used, true);
    }
    ~ReplyTicket();
};

LocalSocketServer::Loop::Loop(Handler handler, Options options)
    : m_handler(std::move(handler)), m_options(options) {
    m_epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
    m_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_epoll.valid() || !m_wake.valid())
        throw SocketError("Listen on control socket", errno);
    epoll_event event{.events = EPOLLIN, .data = {.u64 = wakeKey}};
    if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_wake.get(), &event) != 0)
        throw SocketError("Listen on control socket", errno);
}

void LocalSocketServer::Loop::attach(LocalSocketServer& server) {
    watchListener(server.m_listener.get());
    if (server.m_watch.valid()) {
        epoll_event event{.events = EPOLLIN, .data = {.u64 = watchKey}};
        if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, server.m_watch.get(), &event) != 0)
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
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, m_server->m_listener.get(), nullptr);
    m_listening = false;
    if (m_server->m_watch.valid())
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, m_server->m_watch.get(), nullptr);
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
        }
    }
    // A listener in the watch that did not come up had nothing queued (unless more came up than
    // one look takes).
    if (m_server && listening && !listenerReady && count < static_cast<int>(std::size(events)))
        m_admission.queueFoundEmpty(turnStarted);
    if (m_server && listenerReady)
        acceptPending();
    if (m_server && watchReady)
        m_server->restoreSocket();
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
    const bool full = m_connections.size() >= m_options.maximumConnections;
    if (full && !givingWay(now)) {
        m_admission.queueHeldBack();
        return false;
    }
    FileDescriptor socket(
        ::accept4(m_server->m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!socket.valid()) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            m_admission.queueFoundEmpty(now);
        return error == EINTR || error == ECONNABORTED;
    }
    const auto waitingSince = m_admission.accept(now);
    uid_t peer = 0;
    if (!LineFraming::peerUserID(socket.get(), peer) || peer != m_user)
        return true; // another user's process: closed unanswered
    if (full)
        refuse(*givingWay(now));
    const auto id = m_nextConnection++;
    auto& connection = m_connections[id];
    connection.socket = std::move(socket);
    connection.accepted = now;
    connection.deadline = now + seconds(m_options.ioTimeout);
    connection.waitingSince = waitingSince;
    readRequest(id, connection); // the request is often there already
    return true;
}

// The connection that gives its slot to a newcomer: of those that have sent no whole line for
// `giveWayAfter` since their acceptance, the one that came first (numbers grow with acceptance).
std::optional<std::uint64_t> LocalSocketServer::Loop::givingWay(Deadline now) const {
    const auto since = now - seconds(m_options.giveWayAfter);
    std::optional<std::uint64_t> first;
    for (const auto& [id, connection] : m_connections)
        if (connection.state == State::reading && connection.accepted <= since && (!first || id < *first))
            first = id;
    return first;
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

// At the end of a turn: while no connection can be taken (every slot kept, none giving way
// yet), the listener leaves the watch, so that its queue does not keep the loop turning; the
// deadline of the first connection that may give way, or a slot that frees, brings it back.
void LocalSocketServer::Loop::holdBackOrListen() {
    if (!m_server)
        return;
    const bool room = m_connections.size() < m_options.maximumConnections || givingWay(m_options.clock());
    if (!room)
        m_admission.queueHeldBack();
    listen(room);
}

void LocalSocketServer::Loop::listen(bool on) {
    if (!m_server || on == m_listening)
        return;
    if (on) {
        epoll_event event{.events = EPOLLIN, .data = {.u64 = listenerKey}};
        if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_server->m_listener.get(), &event) != 0)
            return; // left out: the next turn tries again
    } else {
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, m_server->m_listener.get(), nullptr);
    }
    m_listening = on;
}

// A freed slot lets the listener back into the watch; a connection queued meanwhile then makes
// the descriptor readable, wherever the slot was freed.
void LocalSocketServer::Loop::close(std::uint64_t id) {
    m_connections.erase(id);
    if (!m_listening && m_connections.size() < m_options.maximumConnections)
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
    fitSendBuffer(connection);
    const auto now = m_options.clock();
    connection.replyDeadline = now + seconds(m_options.ioTimeout);
    connection.deadline = std::min(connection.replyDeadline, now + seconds(m_options.replyStall));
    writeReply(id, connection);
}

// A reply of thousands of holds is larger than a socket's usual send buffer: the buffer is made
// to hold a reply of up to `fittedReplyBytes`, where the system allows, so that it goes out in
// one write rather than over turns of the owner's loop (which may be drawing a window meanwhile).
// A larger reply is written as the client reads it.
void LocalSocketServer::Loop::fitSendBuffer(Connection& connection) {
    constexpr std::size_t fittedReplyBytes = 1024 * 1024;
    const int fd = connection.socket.get();
    int size = 0;
    socklen_t length = sizeof size;
    const std::size_t wanted = connection.bytes.size();
    if (wanted > fittedReplyBytes || ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0 || size < 0 ||
        static_cast<std::size_t>(size) >= wanted * 2)
        return;
    // The kernel doubles the size asked for, for its own bookkeeping, and caps it at the
    // system's limit; a refusal leaves the buffer as it was.
    const int asked = static_cast<int>(wanted);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &asked, sizeof asked);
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
// connection still without a line may give way to one queued.
std::optional<LocalSocketServer::Deadline> LocalSocketServer::Loop::nextDeadline() const {
    std::optional<Deadline> earliest;
    const auto consider = [&earliest](Deadline deadline) {
        if (!earliest || deadline < *earliest)
            earliest = deadline;
    };
    for (const auto& [id, connection] : m_connections) {
        if (connection.deadline)
            consider(*connection.deadline);
        if (m_server && !m_listening && connection.state == State::reading)
            consider(connection.accepted + seconds(m_options.giveWayAfter));
    }
    return earliest;
}

bool LocalSocketServer::holdsStateDirectory(const std::filesystem::path& stateDirectory) {
    return SingleInstanceLock::heldFor(stateDirectory);
}

bool LocalSocketServer::keepLock() { return m_lock && m_lock->keep(); }

LocalSocketServer::LocalSocketServer(const SocketEndpoint& endpoint, Handler handler)
    : LocalSocketServer(endpoint, std::move(handler), Options{}) {}

LocalSocketServer::LocalSocketServer(const SocketEndpoint& endpoint, Answer answer)
    : LocalSocketServer(endpoint, std::move(answer), Options{}) {}

LocalSocketServer::LocalSocketServer(const SocketEndpoint& endpoint, Answer answer, Options options)
    : LocalSocketServer(
          endpoint, [answer = std::move(answer)](const ControlRequest& request, Reply reply) { reply(answer(request)); },
          options) {}

LocalSocketServer::LocalSocketServer(const SocketEndpoint& endpoint, Handler handler, Options options)
    : m_endpoint(endpoint) {
    // The state directory and the single-instance lock, before the socket is touched.
    m_lock.emplace(m_endpoint.stateDirectory);

    try {
        auto loop = std::make_shared<Loop>(std::move(handler), options);
        // Without inotify the socket is served all the same, only not put back when removed.
        m_watch.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        m_address = LineFraming::address(m_endpoint);
        bindSocket();
        loop->attach(*this);
        m_loop = std::move(loop);
    } catch (...) {
        // The socket file goes only when it is this server's: a live copy's stays.
        if (m_listener.valid()) {
            m_listener.reset();
            ::unlink(m_endpoint.path().c_str());
        }
        m_watch.reset();
        m_lock.reset();
        throw;
    }
}

LocalSocketServer::~LocalSocketServer() {
    stop();
}

int LocalSocketServer::descriptor() const { return m_loop->descriptor(); }

void LocalSocketServer::serve() { m_loop->serve(); }

std::optional<LocalSocketServer::Deadline> LocalSocketServer::nextDeadline() const { return m_loop->nextDeadline(); }

// The socket directory, its watch, then the listener; the watch comes first so that a removal
// right after binding is noticed too. A path that a live process serves is left to it: another
// copy (one that started while this one's lock file was gone) keeps its socket. Throws
// InputError (the directory's check, "Oculant is already running for this state directory.")
// and SocketError.
void LocalSocketServer::bindSocket() {
    const auto directory = m_endpoint.directory();
    prepareSocketDirectory(m_endpoint, directory);
    if (m_watch.valid()) {
        constexpr std::uint32_t changes = IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                          IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
        const int watched = ::inotify_add_watch(m_watch.get(), directory.c_str(), changes);
        if (watched >= 0 && m_watched >= 0 && watched != m_watched)
            ::inotify_rm_watch(m_watch.get(), m_watched); // the directory that was moved away
        m_watched = watched;
    }
    if (RunningCopy::servesAt(m_address))
        throw InputError(SocketText::alreadyRunning);
    const auto socketPath = m_endpoint.path();
    m_listener = LineFraming::listenAt(socketPath, m_address);
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) == 0) {
        m_socketDevice = info.st_dev;
        m_socketInode = info.st_ino;
    }
}

// Something changed in the socket directory (the serving thread). When our socket file is no
// longer at its path (a cleaner of /tmp removed it or the whole directory), the socket is made
// again there, with the same checks as at the start; connections still queued on the old
// listener were taken first. When the directory cannot be made ours again, or a live process
// serves the path now, the server stays unreachable until the next change.
void LocalSocketServer::restoreSocket() {
    alignas(inotify_event) char events[4096];
    while (::read(m_watch.get(), events, sizeof events) > 0) {
    }
    if (ownsSocketPath())
        return;
    // A directory removed right under the new socket (rmdir can follow the socket's removal by a
    // moment) is made once more; the directory must be empty before it goes, so its removal
    // always shows as the socket's removal first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            bindSocket();
            m_loop->watchListener(m_listener.get());
            return;
        } catch (const std::exception&) {
            struct stat directory {};
            if (::lstat(m_endpoint.directory().c_str(), &directory) == 0)
                return;
        }
    }
}

void LocalSocketServer::stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_loop)
        m_loop->endAccepting();
    tearDown();
}

// The socket file and its directory go, unless another live process serves the path now (it
// took the path while this server's socket was gone): its socket and directory stay.
void LocalSocketServer::tearDown() {
    m_watch.reset(); // before the socket goes, so that nothing puts it back
    m_listener.reset();
    if (ownsSocketPath() || !RunningCopy::servesAt(m_address)) {
        ::unlink(m_endpoint.path().c_str());
        removeSocketDirectory(m_endpoint.directory());
    }
    m_lock.reset(); // releases the single-instance lock; the file stays
}

// Whether the socket's path names the socket file this server bound.
bool LocalSocketServer::ownsSocketPath() const {
    struct stat info {};
    return ::lstat(m_endpoint.path().c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
           info.st_dev == m_socketDevice && info.st_ino == m_socketInode;
}

} // namespace oculant
