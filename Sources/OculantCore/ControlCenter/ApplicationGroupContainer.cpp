/*
 * Maps an application group identifier to the path of its shared folder, found inside the
 * simulated root when one is set and else under the user's data folder. Identifiers that are not a
 * single plain path component give no path.
 */
#include "OculantCore/ControlCenter/ApplicationGroupContainer.h"

#include "OculantPlatform/Foundation/UserDataFolder.h"

namespace oculant {

namespace {

// Rejecting empty names, "." and "..", and any slash or NUL keeps the identifier from leaving the
// group-containers folder or reaching below it.
bool isPlainComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace

std::optional<std::filesystem::path> applicationGroupContainer(const SimulatedRoot& root,
                                                               const UserEnvironment& environment,
                                                               std::string_view groupIdentifier) {
    if (!isPlainComponent(groupIdentifier))
        return std::nullopt;
    // The simulated path is returned as joined; only the data-folder path is lexically normalised.
    if (root)
        return *root / "group-containers" / std::string(groupIdentifier);
    if (const auto base = userDataFolder(environment))
        return (*base / "oculant" / "group-containers" / std::string(groupIdentifier)).lexically_normal();
    return std::nullopt;
}

} // namespace oculant
