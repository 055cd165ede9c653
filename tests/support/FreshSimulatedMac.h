#pragma once

#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

namespace oculant::test {

// A fresh empty simulated Mac (`root()`, handed to what reads it) for one test, and the
// environment variables (locale, time zone) the test sets for the code it calls.
struct FreshSimulatedMac {
    TempDir sim;
    ScopedEnvironment environment;

    SimulatedRoot root() const { return sim.path(); }
};

} // namespace oculant::test
