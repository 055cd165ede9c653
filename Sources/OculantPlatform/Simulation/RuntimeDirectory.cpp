/*
 * Chooses the per-user runtime folder: the simulated root first, then an absolute XDG_RUNTIME_DIR,
 * then /tmp. It also vets that folder after creating it.
 */
#include "OculantPlatform/Simulation/RuntimeDirectory.h"

#include "OculantPlatform/Foundation/Files.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant {

std::filesystem::path runtimeDirectory(const SimulatedRoot& root, const UserEnvironment& environment) {
    if (root)
        return *root;
    // A relative XDG_RUNTIME_DIR is ignored and falls through, so for example euid 1000 gets
    // /tmp/oculant-1000.
    if (const auto& runtime = environment.runtimeDirectory; runtime && runtime->starts_with('/'))
        return std::filesystem::path(*runtime) / "oculant";
    return std::filesystem::path("/tmp") / ("oculant-" + std::to_string(::geteuid()));
}

bool prepareRuntimeDirectory(const std::filesystem::path& directory) {
    try {
        createDirectoryChain(directory);
    } catch (const FileError&) {
        return false;
    }
    // lstat is used so that a symlink in place of the folder fails S_ISDIR. The 022 mask rejects
    // group or other write permission.
    struct stat info {};
    return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 022) == 0;
}

} // namespace oculant
