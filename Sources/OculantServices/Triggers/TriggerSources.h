#pragma once

#include "OculantCore/Activity/ProcessCatalog.h"
#include "OculantCore/Triggers/ProcessIdentity.h"
#include "OculantPlatform/Activity/NetworkConfiguration.h"
#include "OculantPlatform/Activity/ThroughputCounters.h"
#include "OculantServices/Bluetooth/NativeBluetoothDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace oculant {

class AudioObjectSource;
class BluetoothAccess;
class BluetoothSession;
class Executor;
class USBDeviceSource;
class WiFiAccess;

// Everything the trigger monitor reads of the machine and hears from it. Reads run on the main
// thread and take one fresh look each; notices may arrive on any thread.
//
// Real implementation: `NativeTriggerSources` (Linux, and the simulated Mac's facts when
// OCULANT_SIM_ROOT is set). No stand-in: a fact this system lacks reads as absent. Fake:
// `FakeTriggerSources` in tests/support/FakeTriggerSources.h.
class TriggerSources {
  public:
    virtual ~TriggerSources() = default;

    struct Applications {
        std::set<std::string> running; // bundle identifiers
        std::optional<std::string> frontmost;
    };
    struct Displays {
        std::int64_t count = 0;
        std::int64_t external = 0;
        bool mirrored = false;
    };

    virtual Applications applications() = 0;
    // Absent when the display list cannot be read.
    virtual std::optional<Displays> displays() = 0;
    virtual NetworkConfiguration network() = 0;
    // Seconds since the last user input; absent when unknown.
    virtual std::optional<double> idleSeconds() = 0;
    virtual std::vector<NativeProcess> processes() = 0;
    virtual std::optional<std::set<std::string>> mountedVolumes() = 0;
    virtual std::optional<std::vector<std::uint32_t>> cpuTicks() = 0;
    virtual std::optional<ThroughputCountersByDevice> networkCounters() = 0;
    virtual std::optional<ThroughputCountersByDevice> diskCounters() = 0;

    // Ends what `observe` or `watchExit` started: once it returns, the callback is not running
    // and never runs again.
    using Cancel = std::function<void()>;

    // Hears the facts that announce their changes (running and frontmost applications, displays,
    // network configuration, mounted volumes): `changed` runs on any thread, once per burst of
    // notices.
    virtual Cancel observe(std::function<void()> changed) = 0;

    // `exited` runs at most once, on any thread: when that process exits, or at once when it is
    // no longer running.
    virtual Cancel watchExit(const ProcessIdentity& process, std::function<void()> exited) = 0;

    // The audio hardware and the USB registry, which the monitor's audio and USB observers
    // listen to and its catalogs read; they live as long as the sources.
    virtual AudioObjectSource& audioObjects() = 0;
    virtual USBDeviceSource& usbRegistry() = 0;
    // The application's Wi-Fi and Bluetooth access models, made on the first call with the
    // executor their notices are delivered through, and kept as long as the sources; the names
    // of the joined Wi-Fi networks (nothing when the client lists no interfaces); the paired
    // Bluetooth devices (nothing unless Bluetooth is allowed always); and a new Bluetooth
    // connection session delivering through `executor`.
    virtual std::shared_ptr<WiFiAccess> wifiAccess(Executor& executor) = 0;
    virtual std::optional<std::set<std::vector<std::uint8_t>>> wifiSSIDs() = 0;
    virtual std::shared_ptr<BluetoothAccess> bluetoothAccess(Executor& executor) = 0;
    virtual std::optional<std::vector<NativeBluetoothDevice>> bluetoothDevices() = 0;
    virtual std::shared_ptr<BluetoothSession> makeBluetoothSession(Executor& executor) = 0;
};

} // namespace oculant
