#pragma once

#include "OculantPlatform/PowerManagement/ChangeNoticeSource.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "OculantPlatform/USB/USBDeviceSource.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace oculant {

// The USB devices of this system. With a simulated Mac whose usb-devices fact exists, the fact's
// property maps are the list and a change of the file is the notice. Otherwise Linux answers: the
// devices under /sys/bus/usb/devices (root hubs and interfaces left out) and the kernel's uevents
// (`USBDeviceEvents`); a simulated Mac without the file is heard through its facts folder only.
class NativeUSBRegistry final : public USBDeviceSource {
  public:
    using MakeEvents = std::function<std::unique_ptr<ChangeNoticeSource>()>;

    // The devices of this system, or of the simulated Mac in `root`.
    explicit NativeUSBRegistry(SimulatedRoot root);
    // Another sysfs folder and event source (tests use fixture trees and socket pairs).
    NativeUSBRegistry(SimulatedRoot root, std::filesystem::path sysfsDevices, MakeEvents makeEvents);

    std::optional<std::vector<JSON>> devices() override;
    Cancel subscribe(Executor& queue, std::function<void()> handler) override;

    // One property map per device of a sysfs folder such as /sys/bus/usb/devices, in name order:
    // "idVendor" and "idProduct" read as hexadecimal numbers (a value that is not hexadecimal is
    // kept as its text), "serial" as "kUSBSerialNumberString" and "product" as "kUSBProductString",
    // each value without its final line feed; attributes a device lacks are left out. Absent when
    // the folder cannot be listed.
    static std::optional<std::vector<JSON>> readSysfs(const std::filesystem::path& folder);

  private:
    SimulatedRoot m_root;
    std::filesystem::path m_sysfsDevices;
    MakeEvents m_makeEvents;
};

} // namespace oculant
