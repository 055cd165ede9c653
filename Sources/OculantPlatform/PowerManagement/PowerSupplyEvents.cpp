/*
 * Listens on the kernel's own uevent multicast group. The constructor opens the netlink socket,
 * and drain passes the pending messages to KernelNotices::drainNetlink with concernsPowerSupply as
 * the filter. The destructor closes the socket when it was opened.
 */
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
    return KernelNotices::ueventHasFields(message, {"SUBSYSTEM=power_supply"});
}

} // namespace oculant
