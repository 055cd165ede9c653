#include "OculantControl/Socket/ActivationChannel.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/ConnectionAdmission.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketBinding.h"
#include "OculantControl/Socket/SocketError.h"
#include "OculantControl/Socket/SocketText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace oculant::ActivationChannel {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double sendSeconds = 3;
// What the server's epoll entries carry besides connection numbers.
constexpr std::uint64_t wakeKey = 0;
constexpr std::uint64_t listenerKey = 1;
constexpr std::uint64_t watchKey = 2;
constexpr std::uint64_t firstConnection = 16;

// One line of at most `maximumLineBytes`, within the deadline; nothing when it is longer, late or cut.
std::optional<std::string> readShortLine(int socket, LineFraming::Deadline deadline) {
    std::string line;
    char byte = 0;
    while (line.size() <= maximumLineBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{.fd = socket, .events = POLLIN, .revents = 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        const ssize_t count = ::recv(socket, &byte, 1, MSG_DONTWAIT);
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (count <= 0)
            return std::nullopt;
        if (byte == '\n')
            return line;
        line += byte;
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path path(const std::filesystem::path& socketDirectory) { return socketDirectory / fileName; }

std::string openURLRequest(std::string_view url) { return std::string(openURLPrefix) + std::string(url); }

std::optional<std::string> linkRefusal(std::string_view url) {
    if (url.find_first_of("\n\r") != std::string_view::npos)
        return "It has a line break.";
    if (const auto longest = maximumLineBytes - openURLPrefix.size(); url.size() > longest)
        return "It is longer than " + std::to_string(longest) + " bytes.";
    return std::nullopt;
}

std::optional<std::string> openedURL(std::string_view line) {
    if (!line.starts_with(openURLPrefix))
        return std::nullopt;
    return std::string(line.substr(openURLPrefix.size()));
}

bool send(const SocketEndpoint& endpoint, const std::string& request) {
    if (request.size() > maximumLineBytes || request.find_first_of("\n\r") != std::string::npos)
        throw InputError("The request for the running copy must be one line of at most " +
                         std::to_string(maximumLineBytes) + " bytes.");
    const auto directory = endpoint.directory();
    const FileDescriptor socket =
        LocalSocketClient::connect(endpoint, directory, path(directory), sendSeconds, sendSeconds);
    LineFraming::writeLine(request, socket.get());
    const auto reply = readShortLine(socket.get(), std::chrono::steady_clock::now() + std::chrono::seconds(3));
    if (!reply)
        throw SocketError("Read control response", ETIMEDOUT);
    return *reply == "ok";
}

Server::Server(const SocketEndpoint& endpoint, std::function<void(const std::string&)> received)
    : Server(endpoint, std::move(received), Options{}) {}

Server::Server(const SocketEndpoint& endpoint, std::function<void(const std::string&)> received, Options options)
    : m_binding(endpoint, std::string(fileName)), m_options(options), m_received(std::move(received)) {
    m_binding.bind();
    m_wake = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    m_epoll = FileDescriptor(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event listener{.events = EPOLLIN, .data = {.u64 = listenerKey}};
    epoll_event wake{.events = EPOLLIN, .data = {.u64 = wakeKey}};
    epoll_event watch{.events = EPOLLIN, .data = {.u64 = watchKey}};
    if (!m_wake.valid() || !m_epoll.valid() ||
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_binding.listener(), &listener) != 0 ||
        ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_wake.get(), &wake) != 0 ||
        (m_binding.watch() >= 0 && ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_binding.watch(), &watch) != 0)) {
        const int error = errno;
        m_binding.tearDown(false);
        throw SocketError("Create control socket", error);
    }
    m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
}

Server::~Server() {
    m_thread.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake.get(), &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    m_binding.tearDown(false);
}

namespace {

// One connection of the server: its line as it arrives, then the acknowledgement going out.
struct Connection {
    FileDescriptor socket;
    std::string bytes;
    bool acknowledging = false;
    std::size_t written = 0;
    SteadyClock::time_point deadline;
    std::uint32_t watched = 0;
};

// The event loop behind `Server::serve`, on the channel's thread.
class Loop {
  public:
    Loop(int epoll, SocketBinding& binding, const Server::Options& options,
         const std::function<void(const std::string&)>& received)
        : m_epoll(epoll), m_binding(binding), m_options(options), m_received(received),
          m_slots({.slots = std::max<std::size_t>(options.maximumConnections, 1),
                   .giveWayAfter = seconds(options.giveWayAfter)}) {}

    // Until the wake descriptor is written or waiting fails.
    void run(const std::stop_token& stop) {
        epoll_event events[32];
        while (!stop.stop_requested()) {
            const int count = ::epoll_wait(m_epoll, events, std::size(events), timeoutMilliseconds());
            if (count < 0 && errno != EINTR)
                return;
            for (int index = 0; index < count; ++index) {
                const auto key = events[index].data.u64;
                if (key == wakeKey)
                    return;
                if (key == listenerKey)
                    acceptOne();
                else if (key == watchKey)
                    restore();
                else if (m_connections.contains(key))
                    progress(key);
            }
            if (m_rebindAt && SteadyClock::now() >= *m_rebindAt)
                restore();
            expireDeadlines();
        }
    }

  private:
    // One connection per readiness; the listener is level-triggered, so the next wait returns at
    // once while more are queued. When nothing can be taken (see ConnectionAdmission), the
    // connection is left queued and the listener out of the watch until there is room.
    void acceptOne() {
        const auto now = SteadyClock::now();
        const auto room = m_slots.room(now);
        if (!room.take || acceptingPaused(now)) {
            listen(false);
            return;
        }
        FileDescriptor socket(::accept4(m_binding.listener(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!socket.valid()) {
            // No descriptor or memory to spare: the connection stays queued, and the listener
            // rests rather than come up again at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseAccepting(now);
            return;
        }
        uid_t peer = 0;
        if (!LineFraming::peerUserID(socket.get(), peer) || peer != ::geteuid())
            return; // another user's process: closed unanswered
        // A connection in the last descriptors is told the copy is too busy at once, so that the
        // application keeps what it needs.
        if (!DescriptorBudget::leavesHeadroom(socket.get(), m_options.openFiles)) {
            sendBusy(socket.get());
            pauseAccepting(now);
            return;
        }
        if (room.givingWay)
            refuse(*room.givingWay);
        const auto id = m_nextConnection++;
        auto& connection = m_connections[id];
        connection.socket = std::move(socket);
        connection.deadline = deadlineFromNow();
        m_slots.opened(id, now);
        progress(id); // the line is often there already
    }

    // Tells the client the copy is too busy, in one write that its empty buffer takes, and
    // closes the connection.
    void refuse(std::uint64_t id) {
        sendBusy(m_connections.at(id).socket.get());
        close(id);
    }

    static void sendBusy(int socket) {
        std::string line = SocketText::busy;
        line.push_back('\n');
        [[maybe_unused]] const auto sent = ::send(socket, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void pauseAccepting(SteadyClock::time_point now) {
        m_acceptPausedUntil = now + seconds(m_options.acceptPause);
        listen(false);
    }

    // Whether the listener still rests; once its time is up it may be watched again.
    bool acceptingPaused(SteadyClock::time_point now) {
        if (m_acceptPausedUntil && now >= *m_acceptPausedUntil)
            m_acceptPausedUntil.reset();
        return m_acceptPausedUntil.has_value();
    }

    bool mayListen(SteadyClock::time_point now) { return m_slots.listening(now) && !acceptingPaused(now); }

    void listen(bool on) {
        if (on == m_listening)
            return;
        epoll_event event{.events = EPOLLIN, .data = {.u64 = listenerKey}};
        if (::epoll_ctl(m_epoll, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, m_binding.listener(), &event) == 0)
            m_listening = on;
    }

    // The socket file or its directory went away: made again, as the control socket's are. The
    // old listener left the watch when it was closed; the new one joins it when there is room.
    // When that fails, it is tried again a moment later; the failure is reported when it first
    // comes and whenever its reason changes, and the socket made again after one is reported.
    void restore() {
        const bool rebound = m_binding.restore();
        const auto now = SteadyClock::now();
        if (const auto& failure = m_binding.failure()) {
            m_rebindAt = now + seconds(m_binding.retryDelay());
            if (failure != m_reportedRebindFailure) {
                m_reportedRebindFailure = failure;
                if (m_options.rebindReport)
                    m_options.rebindReport(failure);
            }
            return;
        }
        m_rebindAt.reset();
        if (std::exchange(m_reportedRebindFailure, std::nullopt) && m_options.rebindReport)
            m_options.rebindReport(std::nullopt);
        if (!rebound)
            return;
        m_listening = false;
        listen(mayListen(now));
    }

    void progress(std::uint64_t id) {
        auto& connection = m_connections.at(id);
        if (connection.acknowledging)
            acknowledge(id, connection);
        else
            read(id, connection);
    }

    // Takes what has arrived; a whole line of at most `maximumLineBytes` is carried out and
    // acknowledged, anything else closes the connection.
    void read(std::uint64_t id, Connection& connection) {
        char chunk[4096];
        while (true) {
            const ssize_t count = ::recv(connection.socket.get(), chunk, sizeof chunk, 0);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                watch(id, connection, EPOLLIN);
                return;
            }
            if (count <= 0) {
                close(id); // the peer hung up before a line feed, or the read failed
                return;
            }
            const std::size_t searchFrom = connection.bytes.size();
            connection.bytes.append(chunk, static_cast<std::size_t>(count));
            const auto newline = connection.bytes.find('\n', searchFrom);
            if (newline == std::string::npos ? connection.bytes.size() > maximumLineBytes
                                             : newline > maximumLineBytes) {
                close(id);
                return;
            }
            if (newline != std::string::npos) {
                connection.bytes.resize(newline);
                carryOut(id, connection);
                return;
            }
        }
    }

    void carryOut(std::uint64_t id, Connection& connection) {
        const std::string line = std::move(connection.bytes);
        if (line != showSettings && !openedURL(line)) {
            close(id);
            return;
        }
        m_received(line);
        m_slots.lineCame(id);
        connection.bytes = "ok\n";
        connection.acknowledging = true;
        connection.deadline = deadlineFromNow();
        acknowledge(id, connection);
    }

    // The request is carried out already; an asking copy that went away is not told.
    void acknowledge(std::uint64_t id, Connection& connection) {
        while (connection.written < connection.bytes.size()) {
            const ssize_t count = ::send(connection.socket.get(), connection.bytes.data() + connection.written,
                                         connection.bytes.size() - connection.written, MSG_NOSIGNAL);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                watch(id, connection, EPOLLOUT);
                return;
            }
            if (count <= 0)
                break;
            connection.written += static_cast<std::size_t>(count);
        }
        close(id);
    }

    void watch(std::uint64_t id, Connection& connection, std::uint32_t events) {
        if (connection.watched == events)
            return;
        epoll_event event{.events = events, .data = {.u64 = id}};
        if (::epoll_ctl(m_epoll, connection.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, connection.socket.get(),
                        &event) != 0) {
            close(id); // cannot be watched: closed rather than left hanging
            return;
        }
        connection.watched = events;
    }

    // Closing the descriptor also takes it out of the epoll set. A freed slot brings the listener
    // back into the watch.
    void close(std::uint64_t id) {
        m_connections.erase(id);
        m_slots.closed(id);
        if (mayListen(SteadyClock::now()))
            listen(true);
    }

    // Past their deadlines, and the listener back in the watch once a connection may give way
    // or its rest is over.
    void expireDeadlines() {
        const auto now = SteadyClock::now();
        std::erase_if(m_connections, [&](const auto& entry) {
            const bool expired = entry.second.deadline <= now;
            if (expired)
                m_slots.closed(entry.first);
            return expired;
        });
        if (mayListen(now))
            listen(true);
    }

    int timeoutMilliseconds() const {
        if (m_connections.empty() && !m_acceptPausedUntil && !m_rebindAt)
            return -1;
        auto earliest = SteadyClock::time_point::max();
        if (m_acceptPausedUntil)
            earliest = std::min(earliest, *m_acceptPausedUntil);
        if (m_rebindAt)
            earliest = std::min(earliest, *m_rebindAt);
        for (const auto& [id, connection] : m_connections)
            earliest = std::min(earliest, connection.deadline);
        if (const auto room = m_slots.nextRoom(); room && !m_listening)
            earliest = std::min(earliest, *room);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - SteadyClock::now()).count();
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
    }

    static SteadyClock::duration seconds(double count) {
        return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(count));
    }

    SteadyClock::time_point deadlineFromNow() const { return SteadyClock::now() + seconds(m_options.ioTimeout); }

    int m_epoll;
    SocketBinding& m_binding;
    const Server::Options& m_options;
    const std::function<void(const std::string&)>& m_received;
    // Ordered by acceptance: the numbers only grow.
    std::map<std::uint64_t, Connection> m_connections;
    ConnectionAdmission m_slots;
    bool m_listening = true; // the listener is in the watch
    // While the system has no descriptor to spare for a connection: until when the listener
    // rests.
    std::optional<SteadyClock::time_point> m_acceptPausedUntil;
    // While the socket could not be made again: when it is tried next, and the failure last
    // reported.
    std::optional<SteadyClock::time_point> m_rebindAt;
    std::optional<std::string> m_reportedRebindFailure;
    std::uint64_t m_nextConnection = firstConnection;
};

} // namespace

void Server::serve(std::stop_token stop) {
    Loop(m_epoll.get(), m_binding, m_options, m_received).run(stop);
}

} // namespace oculant::ActivationChannel
