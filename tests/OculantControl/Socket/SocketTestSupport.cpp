/*
 * Test helpers that open a raw Unix-domain stream connection to a socket path and run one
 * send-everything, read-until-close exchange over it. `exchange` builds on `connectTo` and
 * inherits its receive time-out.
 */
#include "SocketTestSupport.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace oculant::test {

int connectTo(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path longer than the field is cut short. The zeroed struct keeps the last byte as the
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // With a two-second receive time-out, read loops end even if the server never closes.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

std::string exchange(const std::filesystem::path& path, const std::string& bytes) {
    const int fd = connectTo(path);
    if (fd < 0)
        return "<no connection>";
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A failed send stops sending, but whatever the server returned is still read.
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buffer[4096];
    ssize_t n;
    // The loop ends on close, on error, or when the receive time-out expires.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

} // namespace oculant::test
