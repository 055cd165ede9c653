#include "OculantControl/Socket/LocalSocketClient.h"

#include "OculantControl/Protocol/AppConnectionUnavailable.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/AppNotAnswering.h"
#include "OculantControl/Socket/LineFraming.h"
#include "OculantControl/Socket/SocketError.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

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
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        // No socket file, or nobody listening on it: no application runs.
        if (error == ENOENT || error == ECONNREFUSED)
            throw AppConnectionUnavailable(systemErrorText("Connect to Oculant. Start the app first", error));
        // A listener whose queue stays full for the whole send time-out: one runs but does not
        // take connections, and a second copy would only find the state directory taken.
        if (error == EAGAIN || error == ETIMEDOUT)
            throw AppNotAnswering();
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
    try {
        return LineFraming::readReply(socket.get());
    } catch (const SocketError& error) {
        // The receive time-out passed. Closing the connection, as returning does, tells the
        // application not to carry the request out when it gets to it later.
        if (error.errorNumber() == EAGAIN || error.errorNumber() == EWOULDBLOCK)
            throw AppAnswerTimedOut();
        if (closedByPeer(error))
            closedBeforeAnswer(application);
        throw;
    }
}

} // namespace oculant::LocalSocketClient
