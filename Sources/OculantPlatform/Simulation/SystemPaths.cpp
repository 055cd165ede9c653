/*
 * Maps a macOS system path under the simulated root, or leaves it unchanged, after checking its
 * form.
 */
#include "OculantPlatform/Simulation/SystemPaths.h"

#include <stdexcept>
#include <string>

namespace oculant {

std::filesystem::path SystemPaths::resolve(std::string_view macPath, const SimulatedRoot& simulatedRoot) {
    const std::filesystem::path path{std::string(macPath)};
    if (!path.is_absolute())
        throw std::invalid_argument("A system path must be absolute: " + std::string(macPath));
    // relative_path leaves out the root, so /usr/bin/pmset yields usr, bin and pmset. With a root
    // of /sim, the path resolves to /sim/usr/bin/pmset.
    for (const auto& part : path.relative_path()) {
        if (part == "." || part == "..")
            throw std::invalid_argument("A system path must not contain . or ..: " + std::string(macPath));
    }
    if (!simulatedRoot)
        return path;
    return *simulatedRoot / path.relative_path();
}

} // namespace oculant
