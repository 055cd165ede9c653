#pragma once

#include "OculantPlatform/PowerManagement/ChangeNoticeSource.h"

#include <memory>
#include <string_view>

namespace oculant {

// USB devices attached and detached, heard as the kernel's uevents on a NETLINK_KOBJECT_UEVENT
// socket (kernel group only; only messages the kernel itself sent count). What is waiting when
// the source is made is drained, so devices attached before cause no notice; afterwards each
// `drain` reads the whole burst waiting and says once whether a device came or went.
class USBDeviceEvents final : public ChangeNoticeSource {
  public:
    USBDeviceEvents();
    ~USBDeviceEvents() override;
    USBDeviceEvents(const USBDeviceEvents&) = delete;
    USBDeviceEvents& operator=(const USBDeviceEvents&) = delete;

    // The same over a datagram descriptor of the caller's whose messages stand for the kernel's
    // (tests feed it bursts through a socket pair); the source takes the descriptor over.
    static std::unique_ptr<USBDeviceEvents> overDescriptor(int descriptor);

    int descriptor() const override { return m_socket; }
    bool drain() override;

    // Whether one uevent message says that a USB device (not an interface, not a hub's port) was
    // added or removed.
    static bool concernsUSBDevice(std::string_view message);

  private:
    USBDeviceEvents(int descriptor, bool fromKernelOnly);

    int m_socket = -1;
    bool m_fromKernelOnly = true;
};

} // namespace oculant
