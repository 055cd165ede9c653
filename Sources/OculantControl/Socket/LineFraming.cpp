#include "OculantControl/Socket/LineFraming.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/SocketError.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>

namespace oculant::LineFraming {

namespace {
constexpr const char* tooLong = "Control message exceeds 64 KiB.";
constexpr const char* readContext = "Read control response";
constexpr const char* writeContext = "Write control request";
} // namespace

sockaddr_un address(std::string_view path) {
    if (path.size() + 1 > maximumSocketPathBytes)
        throw InputError("Control socket path is too long.");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

sockaddr_un address(const SocketEndpoint& endpoint) {
    return address(endpoint.path().string());
}

std::string readLine(int socket) {
    std::string buffer;
    char chunk[readChunkBytes];
    while (true) {
        if (buffer.size() > maximumMessageBytes)
            throw InputError(tooLong);
        ssize_t received;
        do {
            received = ::recv(socket, chunk, sizeof chunk, 0);
        } while (received < 0 && errno == EINTR);
        if (received < 0)
            throw SocketError(readContext, errno);
        if (received == 0) // the peer hung up before a line feed
            throw SocketError(readContext, ECONNRESET);
        const std::size_t searchFrom = buffer.size();
        buffer.append(chunk, static_cast<std::size_t>(received));
        const auto newline = buffer.find('\n', searchFrom);
        if (newline == std::string::npos)
            continue;
        if (newline > maximumMessageBytes)
            throw InputError(tooLong);
        buffer.resize(newline);
        return buffer;
    }
}

void writeLine(std::string_view bytes, int socket) {
    std::string line(bytes);
    line.push_back('\n');
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t count = ::send(socket, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw SocketError(writeContext, errno);
        if (count == 0)
            throw SocketError(writeContext, EIO);
        sent += static_cast<std::size_t>(count);
    }
}

void setTimeouts(int socket, double receiveSeconds, double sendSeconds, std::string_view context) {
    const auto interval = [](double seconds) {
        timeval value{};
        value.tv_sec = static_cast<time_t>(std::floor(seconds));
        value.tv_usec = static_cast<suseconds_t>((seconds - std::floor(seconds)) * 1e6);
        return value;
    };
    const timeval receive = interval(receiveSeconds);
    const timeval send = interval(sendSeconds);
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) != 0 ||
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) != 0)
        throw SocketError(context, errno);
}

bool peerUserID(int socket, uid_t& uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return false;
    uid = credentials.uid;
    return true;
}

} // namespace oculant::LineFraming
