#include "OculantControl/Socket/LineFraming.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/SocketError.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace oculant::LineFraming {

namespace {
constexpr const char* tooLong = "Control message exceeds 64 KiB.";
constexpr const char* replyTooLong = "Control reply exceeds 32 MiB.";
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

namespace {

// The length of the line in `bytes` once its line feed has arrived; see `lineLength`.
std::optional<std::size_t> boundedLineLength(std::string_view bytes, std::size_t searchFrom, std::size_t limit,
                                             const char* tooLongText) {
    const auto newline = bytes.find('\n', searchFrom);
    if (newline == std::string_view::npos ? bytes.size() > limit : newline > limit)
        throw InputError(tooLongText);
    if (newline == std::string_view::npos)
        return std::nullopt;
    return newline;
}

// Reads up to the first line feed, refusing more than `limit` bytes before it. Without a
// deadline each read waits as long as the socket's receive time-out allows; with one, the
// reads together wait no longer than the deadline.
template <std::size_t chunkBytes>
std::string readBounded(int socket, std::size_t limit, const char* tooLongText,
                        std::optional<Deadline> deadline) {
    std::string buffer;
    while (true) {
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw SocketError(readContext, EAGAIN);
            pollfd readable{socket, POLLIN, 0};
            const int ready =
                ::poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
            if (ready < 0 && errno != EINTR)
                throw SocketError(readContext, errno);
            if (ready <= 0)
                continue; // the deadline is checked again above
        }
        // Read straight into the buffer: room for what the socket already holds (a reply of
        // thousands of holds comes at once), at least a chunk, and never more than one byte
        // past the limit, which is enough to refuse the line.
        const std::size_t searchFrom = buffer.size();
        int pending = 0;
        if (::ioctl(socket, FIONREAD, &pending) != 0 || pending < 0)
            pending = 0;
        const std::size_t room = std::min(std::max(chunkBytes, static_cast<std::size_t>(pending)),
                                          limit + 1 - std::min(limit, searchFrom));
        buffer.resize(searchFrom + room);
        ssize_t received;
        do {
            received = ::recv(socket, buffer.data() + searchFrom, room, deadline ? MSG_DONTWAIT : 0);
        } while (received < 0 && errno == EINTR);
        buffer.resize(searchFrom + static_cast<std::size_t>(std::max<ssize_t>(received, 0)));
        if (received < 0 && deadline && errno == EAGAIN)
            continue; // woken without data after all
        if (received < 0)
            throw SocketError(readContext, errno);
        if (received == 0) // the peer hung up before a line feed
            throw SocketError(readContext, ECONNRESET);
        if (const auto length = boundedLineLength(buffer, searchFrom, limit, tooLongText)) {
            buffer.resize(*length);
            return buffer;
        }
    }
}

} // namespace

std::optional<std::size_t> lineLength(std::string_view bytes, std::size_t searchFrom) {
    return boundedLineLength(bytes, searchFrom, maximumMessageBytes, tooLong);
}

std::string readLine(int socket) {
    return readBounded<readChunkBytes>(socket, maximumMessageBytes, tooLong, std::nullopt);
}

std::string readLine(int socket, Deadline deadline) {
    return readBounded<readChunkBytes>(socket, maximumMessageBytes, tooLong, deadline);
}

std::string readReply(int socket) {
    return readReply(socket, maximumReplyBytes);
}

std::string readReply(int socket, std::size_t limit) {
    return readBounded<replyChunkBytes>(socket, limit, replyTooLong, std::nullopt);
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

FileDescriptor listenAt(const std::filesystem::path& socketPath, const sockaddr_un& address) {
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid())
        throw SocketError("Create control socket", errno);
    ::unlink(socketPath.c_str()); // a socket left by an instance that did not shut down
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listener.get(), listenBacklog) != 0) {
        const int error = errno;
        ::unlink(socketPath.c_str());
        throw SocketError("Listen on control socket", error);
    }
    return listener;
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
