#pragma once

#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace oculant {

// The folder shared by the programs of an application group (the application and the controls
// extension find each other's files there). Linux has no application groups, so every program
// of the group uses this one function:
//   ${XDG_DATA_HOME:-~/.local/share}/oculant/group-containers/<group identifier>
// (the data folder `environment` names). With a simulated Mac (`root`) the folder lies inside
// it with the same relative layout below the root: <root>/group-containers/<group identifier>.
// Nothing is created. Gives nothing for an identifier that is not a single plain path
// component, and when no home folder is known.
std::optional<std::filesystem::path> applicationGroupContainer(const SimulatedRoot& root,
                                                               const UserEnvironment& environment,
                                                               std::string_view groupIdentifier);

} // namespace oculant
