#pragma once

#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace oculant::test {

// OCULANT_SIM_ROOT and OCULANT_STATE_DIR pointed at fresh empty folders for one test.
struct FreshSimulatedMac {
    TempDir sim, state;
    ScopedEnvironment environment;
    FreshSimulatedMac() {
        environment.set("OCULANT_SIM_ROOT", sim.path().string());
        environment.set("OCULANT_STATE_DIR", state.path().string());
    }
};

} // namespace oculant::test
