#pragma once

#include "OculantCore/Holds/PowerState.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <optional>

namespace oculant {

struct PowerFactPaths;
struct PowerSourcesInfo;

// The machine's power situation for the engine: on battery or not, the internal battery's
// percentage and Low Power Mode. Never fails: a missing fact gives the default.
class SystemPower {
  public:
    // From the simulated Mac `root` and, where it has no file, this machine.
    static PowerState read(const SimulatedRoot& root);
    // The same from Linux sources at other places (a fixture tree in tests).
    static PowerState read(const SimulatedRoot& root, const PowerFactPaths& paths);
    // The power state a power-source snapshot and a Low Power Mode flag describe.
    static PowerState state(const std::optional<PowerSourcesInfo>& info, bool lowPowerMode);
};

} // namespace oculant
