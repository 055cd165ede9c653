#include "OculantControl/Socket/LocalSocketClient.h"

#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/ListenQueue.h"
#include "OculantControl/Socket/SocketError.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <linux/sockios.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace oculant::LocalSocketClient {

namespace {

// The socket directory the endpoint chose may lie at a predictable place in /tmp: talk only
// through this user's own private directory. A missing directory is left to the connect, which
// then reports that no application answers.
void checkSocketDirectory(const SocketEndpoint& endpoint, const std::filesystem::path& directory) {
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0)
        return;
    if (!isPrivateDirectory(directory, ::geteuid()))
        throw InputError(endpoint.directoryRefusal());
}

// The application's end of a connection it had taken (or that waited in its queue) went away:
// closed, which the reader reports as a reset, or reset.
bool closedByPeer(const SocketError& error) {
    return error.errorNumber() == ECONNRESET || error.errorNumber() == EPIPE;
}

// The process that listens at the other end of a connection, when the system tells.
std::optional<pid_t> peerProcess(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials || credentials.pid <= 0)
        return std::nullopt;
    return credentials.pid;
}

// Whether the process has ended: gone, or dead and not yet reaped.
bool processEnded(pid_t process) {
    if (::kill(process, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false; // alive, though its state cannot be read
    // "pid (name) state ...": the name may hold anything, the state follows its last ')'.
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 >= line.size())
        return false;
    const char state = line[nameEnd + 2];
    return state == 'Z' || state == 'X';
}

// Connects without waiting for room in the listener's queue; false with errno set otherwise
// (EAGAIN for a full queue). The socket is left blocking either way.
bool connectAtOnce(int socket, const sockaddr_un& address) {
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
        return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    ::fcntl(socket, F_SETFL, flags);
    errno = error;
    return connected;
}

// Whether the application at `socketPath` answered anyone since `before` was looked at: it took
// a connection from its queue or closed one of its own; false when either look could not be made.
bool answeredOthers(const std::optional<ListenQueue::Look>& before, const std::filesystem::path& socketPath) {
    if (!before)
        return false;
    const auto after = ListenQueue::look(socketPath);
    return after && ListenQueue::answeredAny(*before, *after);
}

// Whether the application has yet to read any of what was written on `socket`: the system keeps
// the bytes charged to the writer until the reader takes them.
bool requestUnread(int socket) {
    int unread = 0;
    return ::ioctl(socket, SIOCOUTQ, &unread) == 0 && unread > 0;
}

// How long the client waits for a reply before it looks at the listener's queue.
constexpr double queueLookAfterSeconds = 0.25;

// How much longer the client waits, past its time-out, for the answer to a request the
// application has read: it is under way, or about to be refused.
constexpr double answerUnderWaySeconds = 2;

// Whether something can be read from `socket` (a reply, or its end) within `seconds`.
bool readable(int socket, double seconds) {
    pollfd ready{.fd = socket, .events = POLLIN, .revents = 0};
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(seconds, 0.0));
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        const int count = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (count > 0)
            return true;
        if (count == 0 || errno != EINTR)
            return false;
    }
}

// Hangs the connection up both ways, which the application sees as its caller gone.
void hangUp(int socket) {
    ::shutdown(socket, SHUT_RDWR);
}

// The application read the request and its answer did not come whole in time. Nobody can say
// whether it was carried out, unless it changes nothing: then it was simply not answered.
// Hanging up tells an application that has not got to it yet to leave it undone.
[[noreturn]] void unanswered(int socket, const ControlRequest& request) {
    hangUp(socket);
    if (request.action == ControlAction::status)
        throw AppAnswerTimedOut();
    throw AppAnswerUnknown();
}

// How long a process whose connection just closed may take to be seen ending: the system closes
// a dying process's descriptors a moment before it is gone.
constexpr auto endingGrace = std::chrono::milliseconds(500);

// The application's end went away before the whole answer came. It stopped when its process
// ends; one that runs on closed the connection itself.
[[noreturn]] void closedBeforeAnswer(std::optional<pid_t> application) {
    if (!application)
        throw AppStoppedBeforeAnswer();
    const auto giveUp = std::chrono::steady_clock::now() + endingGrace;
    while (!processEnded(*application)) {
        if (std::chrono::steady_clock::now() >= giveUp)
            throw AppClosedBeforeAnswer();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw AppStoppedBeforeAnswer();
}

} // namespace

bool usesAdminPrompt(ControlAction action) {
    return action == ControlAction::helperSetup || action == ControlAction::helperRemove ||
           action == ControlAction::lidPermissionInstall || action == ControlAction::lidPermissionRemove;
}

bool usesAdminPrompt(const ControlRequest& request) {
    return usesAdminPrompt(request.action) ||
           (request.action == ControlAction::prepareUninstall && request.removeLidPermission);
}

double receiveTimeout(const ControlRequest& request) {
    if (usesAdminPrompt(request))
        return adminPromptSeconds;
    if (request.action == ControlAction::prepareUpdate || request.action == ControlAction::prepareUninstall)
        return 60;
    if (request.closedLid)
        return 20;
    if (request.action == ControlAction::release || request.action == ControlAction::stopAll ||
        request.action == ControlAction::toggle)
        return 10;
    return 3;
}

FileDescriptor connect(const SocketEndpoint& endpoint, const std::filesystem::path& directory,
                       const std::filesystem::path& socketPath, double receiveSeconds, double sendTimeout) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        throw SocketError("Create control connection", errno);
    LineFraming::setTimeouts(socket.get(), receiveSeconds, sendTimeout, "Create control connection");
    const sockaddr_un address = LineFraming::address(socketPath.string());

    checkSocketDirectory(endpoint, directory);
    // 1. A connection the listener's queue has room for is made at once. When the queue is full,
    // what waits in it is noted, and the connection then waits for room up to the send time-out.
    std::optional<ListenQueue::Look> queuedBefore;
    int error = connectAtOnce(socket.get(), address) ? 0 : errno;
    if (error == EAGAIN) {
        queuedBefore = ListenQueue::look(socketPath);
        error = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    }
    if (error != 0) {
        // 2. No socket file, or nobody listening on it: no application runs.
        if (error == ENOENT || error == ECONNREFUSED)
            throw AppConnectionUnavailable(systemErrorText("Connect to Oculant. Start the app first", error));
        // 3. A listener whose queue stays full for the whole send time-out runs, and a second
        // copy would only find the state directory taken. When it answered others meanwhile
        // (took their connections from its queue, or closed some of its own), it is busy; when
        // it did neither, it does not answer.
        if (error == EAGAIN || error == ETIMEDOUT) {
            if (answeredOthers(queuedBefore, socketPath))
                throw AppBusy();
            throw AppNotAnswering();
        }
        throw SocketError("Connect to Oculant", error);
    }
    uid_t peer = 0;
    if (!LineFraming::peerUserID(socket.get(), peer) || peer != ::geteuid())
        throw InputError(SocketText::foreignPeer);
    return socket;
}

ControlResponse send(const ControlRequest& request, const SocketEndpoint& endpoint) {
    return send(request, endpoint, receiveTimeout(request));
}

ControlResponse send(const ControlRequest& request, const SocketEndpoint& endpoint, double receiveSeconds) {
    return send(request, endpoint, receiveSeconds, sendSeconds);
}

ControlResponse send(const ControlRequest& request, const SocketEndpoint& endpoint, double receiveSeconds,
                     double sendTimeout) {
    return ControlResponse::fromWire(exchange(request, endpoint, receiveSeconds, sendTimeout));
}

std::string exchange(const ControlRequest& request, const SocketEndpoint& endpoint, double receiveSeconds,
                     double sendTimeout) {
    // The directory's name takes a digest of the state directory: worked out once per call.
    const auto directory = endpoint.directory();
    const FileDescriptor socket = connect(endpoint, directory, SocketEndpoint::path(directory), receiveSeconds, sendTimeout);
    const auto application = peerProcess(socket.get());
    const std::string line = WireJSON::encode(request);
    try {
        LineFraming::writeLine(line, socket.get());
    } catch (const SocketError& error) {
        if (closedByPeer(error))
            closedBeforeAnswer(application);
        throw;
    }
    // 1. While the application has not read the request, its queue is looked at once after a
    // short wait, so that at the end of the receive time-out it can be told whether the
    // application answered others meanwhile. The look counts against the time-out.
    const auto socketPath = SocketEndpoint::path(directory);
    std::optional<ListenQueue::Look> queuedBefore;
    // The receive time-out passed with no byte of the answer. Returns when the answer comes
    // after all.
    const auto timedOut = [&] {
        // A request the application has not read is left undone: the connection is hung up
        // before the request is looked at, so that an application that reads it later finds its
        // caller gone (LocalSocketServer::Reply::callerGone) and does not carry it out. Left so
        // in the queue of an application that answered others meanwhile, it met one too busy.
        if (requestUnread(socket.get())) {
            hangUp(socket.get());
            if (!requestUnread(socket.get()))
                unanswered(socket.get(), request); // read just before the hang-up
            if (answeredOthers(queuedBefore, socketPath))
                throw AppBusy();
            throw AppAnswerTimedOut();
        }
        // One it has read is under way, or about to be refused: its answer is waited for a
        // little longer, so that what is said is what was done.
        const double grace = std::min(receiveSeconds, answerUnderWaySeconds);
        if (!readable(socket.get(), grace))
            unanswered(socket.get(), request);
        LineFraming::setTimeouts(socket.get(), grace, sendTimeout, "Read control response");
    };
    if (!readable(socket.get(), std::min(receiveSeconds, queueLookAfterSeconds))) {
        if (requestUnread(socket.get()))
            queuedBefore = ListenQueue::look(socketPath);
        const double left = receiveSeconds - queueLookAfterSeconds;
        if (left <= 0 || !readable(socket.get(), left))
            timedOut();
        else
            LineFraming::setTimeouts(socket.get(), left, sendTimeout, "Read control response");
    }
    // 2. The reply, once its first bytes came. One that stops coming part-way was begun, and so
    // was what it answers.
    try {
        return LineFraming::readReply(socket.get());
    } catch (const SocketError& error) {
        if (error.errorNumber() == EAGAIN || error.errorNumber() == EWOULDBLOCK)
            unanswered(socket.get(), request);
        if (closedByPeer(error))
            closedBeforeAnswer(application);
        throw;
    }
}

} // namespace oculant::LocalSocketClient
