#pragma once

#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace oculant::test {

// A fresh empty simulated Mac (`root()`, handed to what reads it) and OCULANT_STATE_DIR pointed
// at a fresh empty folder, for one test.
struct FreshSimulatedMac {
    TempDir sim, state;
    ScopedEnvironment environment;
    FreshSimulatedMac() { environment.set("OCULANT_STATE_DIR", state.path().string()); }

    SimulatedRoot root() const { return sim.path(); }
};

} // namespace oculant::test
