/*
 * Turns a netlink uevent descriptor into a change notice source that reports only USB devices
 * being added or removed. The default constructor opens the kernel's socket and drains it through
 * KernelNotices. overDescriptor wraps any other descriptor, such as one end of a socket pair, and
 * drains it with plain non-blocking reads. Both paths test each message with concernsUSBDevice.
 */
#include "OculantPlatform/USB/USBDeviceEvents.h"

#include "OculantPlatform/Foundation/KernelNotices.h"

#include <cerrno>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oculant {

namespace {

// The multicast group of the kernel's own uevents (udev re-broadcasts on another).
constexpr unsigned usbKernelGroup = 1;

// Every datagram waiting on a descriptor that stands for the kernel's socket.
bool drainDatagrams(int descriptor, bool (*concerns)(std::string_view)) {
    bool concerned = false;
    char buffer[8192];
    for (;;) {
        // MSG_DONTWAIT makes each read return at once when nothing is queued, which ends the loop
        // instead of blocking. A datagram longer than the buffer is cut to 8192 bytes.
        const ssize_t n = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return concerned;
        // concerns is called before the ||, so every datagram is still read and tested after one
        // has matched.
        concerned = concerns(std::string_view(buffer, static_cast<std::size_t>(n))) || concerned;
    }
}

} // namespace

USBDeviceEvents::USBDeviceEvents()
    : USBDeviceEvents(KernelNotices::openNetlink(SOCK_DGRAM, NETLINK_KOBJECT_UEVENT, usbKernelGroup), true) {}

USBDeviceEvents::USBDeviceEvents(int descriptor, bool fromKernelOnly)
    : m_socket(descriptor), m_fromKernelOnly(fromKernelOnly) {
    // Devices already there announce nothing.
    drain();
}

std::unique_ptr<USBDeviceEvents> USBDeviceEvents::overDescriptor(int descriptor) {
    return std::unique_ptr<USBDeviceEvents>(new USBDeviceEvents(descriptor, false));
}

USBDeviceEvents::~USBDeviceEvents() {
    if (m_socket >= 0)
        ::close(m_socket);
}

bool USBDeviceEvents::drain() {
    if (m_socket < 0)
        return false;
    if (m_fromKernelOnly)
        return KernelNotices::drainNetlink(m_socket, concernsUSBDevice);
    return drainDatagrams(m_socket, concernsUSBDevice);
}

bool USBDeviceEvents::concernsUSBDevice(std::string_view message) {
    // Only add and remove actions count; a "bind@" message for the same device, for example, is
    // ignored.
    const bool addedOrRemoved = message.starts_with("add@") || message.starts_with("remove@");
    return addedOrRemoved && KernelNotices::ueventHasFields(message, {"SUBSYSTEM=usb", "DEVTYPE=usb_device"});
}

} // namespace oculant
