#pragma once

#include "OculantPlatform/Activity/WirelessInterfaces.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace oculant {

// The names (SSIDs, raw bytes) of the Wi-Fi networks the machine has joined.
namespace WiFiCatalog {

using SSIDs = std::set<std::vector<std::uint8_t>>;

// The SSIDs of the powered interfaces among those the Wi-Fi client lists, each 1 to 32 bytes;
// nothing when the client lists no interfaces at all.
std::optional<SSIDs> read(const std::optional<std::vector<WiFiInterface>>& interfaces);
// The same for this system's client: the wifi fact of the simulated Mac `root` when it has the
// file (a file that does not decode lists nothing), else the kernel's wireless interfaces.
std::optional<SSIDs> readSystem(const SimulatedRoot& root);
std::optional<std::vector<WiFiInterface>> nativeInterfaces(const SimulatedRoot& root);

} // namespace WiFiCatalog

} // namespace oculant
