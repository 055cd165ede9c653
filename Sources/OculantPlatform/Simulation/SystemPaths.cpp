#include "OculantPlatform/Simulation/SystemPaths.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <stdexcept>
#include <string>

namespace oculant {

std::filesystem::path SystemPaths::resolve(std::string_view macPath) {
    return resolve(macPath, simulatedMacRoot());
}

std::filesystem::path SystemPaths::resolve(std::string_view macPath,
                                           const std::optional<std::filesystem::path>& simulatedRoot) {
    const std::filesystem::path path{std::string(macPath)};
    if (!path.is_absolute())
        throw std::invalid_argument("A system path must be absolute: " + std::string(macPath));
    for (const auto& part : path.relative_path()) {
        if (part == "." || part == "..")
            throw std::invalid_argument("A system path must not contain . or ..: " + std::string(macPath));
    }
    if (!simulatedRoot)
        return path;
    return *simulatedRoot / path.relative_path();
}

} // namespace oculant
