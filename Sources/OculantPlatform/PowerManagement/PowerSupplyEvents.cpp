#include "OculantPlatform/PowerManagement/PowerSupplyEvents.h"

#include "OculantPlatform/Foundation/KernelNotices.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oculant {

namespace {
// The multicast group of the kernel's own uevents (udev re-broadcasts on another).
constexpr unsigned kernelGroup = 1;
} // namespace

PowerSupplyEvents::PowerSupplyEvents()
    : m_socket(KernelNotices::openNetlink(SOCK_DGRAM, NETLINK_KOBJECT_UEVENT, kernelGroup)) {}

PowerSupplyEvents::~PowerSupplyEvents() {
    if (m_socket >= 0)
        ::close(m_socket);
}

bool PowerSupplyEvents::drain() { return KernelNotices::drainNetlink(m_socket, concernsPowerSupply); }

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
