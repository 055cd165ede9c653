#pragma once

#include "OculantServices/Triggers/TriggerSources.h"
#include "OculantPlatform/Audio/SimulatedAudioObjects.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/USB/NativeUSBRegistry.h"

namespace oculant {

class Clock;

// The trigger monitor's sources on this system. Linux answers for processes (/proc), mounts
// (/proc/self/mountinfo, changes as POLLPRI on /proc/self/mounts), CPU, network and disk
// counters, and the network configuration (getifaddrs, the routing tables, resolv.conf; changes
// from NETLINK_ROUTE and inotify). Running applications, displays and idle time only the
// simulated Mac has (facts applications, displays, idle; a change of the first two files is
// their notice); without it there are no applications, and displays and idle time are absent.
// Descriptors are watched on the shared watcher thread; process exits through pidfds. Audio
// output is the simulated Mac's audio-output fact (`SimulatedAudioObjects`); USB devices come
// from /sys/bus/usb/devices and kernel uevents, or the usb-devices fact (`NativeUSBRegistry`).
// Wi-Fi and Bluetooth are the simulated Mac's wifi and bluetooth facts; without them Wi-Fi is allowed
// with the kernel's wireless interfaces, and the Bluetooth radio unsupported.
class NativeTriggerSources final : public TriggerSources {
  public:
    // The sources of this machine and of the simulated Mac `root` (none on a real machine); the
    // locale of `user` orders the names of Bluetooth devices.
    NativeTriggerSources(const Clock& clock, SimulatedRoot root, UserEnvironment user);

    Applications applications() override;
    std::optional<Displays> displays() override;
    NetworkConfiguration network() override;
    std::optional<double> idleSeconds() override;
    std::vector<NativeProcess> processes() override;
    std::optional<std::set<std::string>> mountedVolumes() override;
    std::optional<std::vector<std::uint32_t>> cpuTicks() override;
    std::optional<ThroughputCountersByDevice> networkCounters() override;
    std::optional<ThroughputCountersByDevice> diskCounters() override;
    Cancel observe(std::function<void()> changed) override;
    Cancel watchExit(const ProcessIdentity& process, std::function<void()> exited) override;
    AudioObjectSource& audioObjects() override { return m_audioObjects; }
    USBDeviceSource& usbRegistry() override { return m_usbRegistry; }
    std::shared_ptr<WiFiAccess> wifiAccess(Executor& executor) override;
    std::optional<std::set<std::vector<std::uint8_t>>> wifiSSIDs() override;
    std::shared_ptr<BluetoothAccess> bluetoothAccess(Executor& executor) override;
    std::optional<std::vector<NativeBluetoothDevice>> bluetoothDevices() override;
    std::shared_ptr<BluetoothSession> makeBluetoothSession(Executor& executor) override;

  private:
    const Clock& m_clock;
    const SimulatedRoot m_root;
    const UserEnvironment m_user;
    SimulatedAudioObjects m_audioObjects;
    NativeUSBRegistry m_usbRegistry;
    std::shared_ptr<WiFiAccess> m_wifiAccess;
    std::shared_ptr<BluetoothAccess> m_bluetoothAccess;
};

} // namespace oculant
