#pragma once

#include "OculantCore/Holds/PowerState.h"
#include "OculantCore/Triggers/BluetoothDeviceIdentity.h"
#include "OculantCore/Triggers/ProcessIdentity.h"
#include "OculantCore/Triggers/USBDeviceIdentity.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// One snapshot of the observed facts that trigger rules are matched against. An empty set means
// nothing of its sort was seen; an absent fact was not observed at all and satisfies no
// condition, whatever the condition asks. The default value is the empty snapshot: every set
// empty, every fact absent, on external power without a battery reading, Low Power Mode off.
struct TriggerInputs {
    std::set<std::string> applications; // bundle identifiers of the running applications
    std::optional<std::string> frontmostApplication;
    std::set<std::string> processNames;
    std::set<ProcessIdentity> processInstances;
    PowerState power;
    std::optional<std::int64_t> displayCount;
    std::optional<std::int64_t> externalDisplayCount;
    std::optional<bool> mirroredDisplays;
    std::set<std::string> addresses;
    std::set<std::string> gateways;
    std::set<std::string> dnsServers;
    std::optional<std::set<std::vector<std::uint8_t>>> wifiSSIDs;
    std::optional<std::set<std::string>> mountedVolumes; // each through standardizedVolumePath
    std::optional<std::string> audioOutputUID;
    std::optional<std::set<USBDeviceIdentity>> usbDevices;
    std::optional<std::set<BluetoothDeviceIdentity>> connectedBluetoothDevices;
    std::optional<double> cpuPercent;
    std::optional<double> networkBytesPerSecond;
    std::optional<double> diskBytesPerSecond;
    std::optional<double> idleSeconds;
};

// The one normalisation of volume paths, applied to mount paths and to a condition's path alike:
// repeated and trailing "/" removed, "." components dropped, ".." resolved (never above "/").
// A relative path is returned unchanged.
std::string standardizedVolumePath(std::string_view path);

} // namespace oculant
