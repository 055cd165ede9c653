#pragma once

#include "OculantCore/Holds/PowerState.h"

#include <optional>

namespace oculant {

struct PowerFactPaths;
struct PowerSourcesInfo;

// The machine's power situation for the engine: on battery or not, the internal battery's
// percentage and Low Power Mode. Never fails: a missing fact gives the default.
class SystemPower {
  public:
    static PowerState read();
    // The same from Linux sources at other places (a fixture tree in tests).
    static PowerState read(const PowerFactPaths& paths);
    // The power state a power-source snapshot and a Low Power Mode flag describe.
    static PowerState state(const std::optional<PowerSourcesInfo>& info, bool lowPowerMode);
};

} // namespace oculant
