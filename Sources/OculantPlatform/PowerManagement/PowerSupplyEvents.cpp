#include "OculantPlatform/PowerManagement/PowerSupplyEvents.h"

#include <cerrno>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace oculant {

namespace {
// The multicast group of the kernel's own uevents (udev re-broadcasts on another).
constexpr unsigned kernelGroup = 1;
constexpr std::size_t messageLimit = 8192;
} // namespace

PowerSupplyEvents::PowerSupplyEvents() {
    m_socket = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (m_socket < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kernelGroup;
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

PowerSupplyEvents::~PowerSupplyEvents() {
    if (m_socket >= 0)
        ::close(m_socket);
}

bool PowerSupplyEvents::drain() {
    if (m_socket < 0)
        return false;
    bool concerned = false;
    char buffer[messageLimit];
    for (;;) {
        sockaddr_nl sender{};
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(m_socket, &message, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The socket's queue overflowed: notices were lost, so read afresh.
            if (errno == ENOBUFS) {
                concerned = true;
                continue;
            }
            return concerned;
        }
        if (n == 0)
            return concerned;
        const bool fromKernel = message.msg_namelen == sizeof sender && sender.nl_family == AF_NETLINK &&
                                sender.nl_pid == 0 && (message.msg_flags & MSG_TRUNC) == 0;
        if (fromKernel && concernsPowerSupply(std::string_view(buffer, static_cast<std::size_t>(n))))
            concerned = true;
    }
}

bool PowerSupplyEvents::concernsPowerSupply(std::string_view message) {
    // The header "action@devpath" has no '='; the fields follow, each ended by a NUL.
    const auto headerEnd = message.find('\0');
    if (headerEnd == std::string_view::npos ||
        message.substr(0, headerEnd).find('@') == std::string_view::npos)
        return false;
    std::size_t start = headerEnd + 1;
    while (start < message.size()) {
        auto end = message.find('\0', start);
        if (end == std::string_view::npos)
            end = message.size();
        if (message.substr(start, end - start) == "SUBSYSTEM=power_supply")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace oculant
