#include "OculantSim/SimCommand.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // The simulated Mac's root is read from the environment here only, once.
    const auto root = oculant::simulatedMacRoot(std::getenv("OCULANT_SIM_ROOT"));
    return static_cast<int>(oculant::sim::runSimCommand(arguments, root, std::cout, std::cerr));
}
