#pragma once

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace oculant::sim {

// The exit statuses of oculant-sim.
enum class SimExit { success = 0, failure = 1, usage = 2 };

// Runs one oculant-sim command line (without the program name), writing results to `out` and
// "oculant-sim: <message>" lines to `err`. The stand-in commands ("--root ROOT stand-in sudo|pmset
// ...") give their own exit statuses, which may lie outside SimExit's named values. Without
// --root, the simulated Mac is `environmentRoot`, the one OCULANT_SIM_ROOT names.
SimExit runSimCommand(const std::vector<std::string>& arguments, const SimulatedRoot& environmentRoot,
                      std::ostream& out, std::ostream& err);

} // namespace oculant::sim
