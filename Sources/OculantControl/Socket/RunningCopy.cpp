#include "OculantControl/Socket/RunningCopy.h"

#include "OculantControl/Socket/LineFraming.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <cerrno>
#include <sys/socket.h>

namespace oculant::RunningCopy {

bool servesAt(const SocketEndpoint& endpoint) {
    return servesAt(LineFraming::address(endpoint));
}

bool servesAt(const sockaddr_un& address) {
    const FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid())
        return false;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    // A listener whose queue is full refuses a connection that would wait (EAGAIN) rather than
    // refusing it outright (ECONNREFUSED, nobody listens).
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
}

} // namespace oculant::RunningCopy
