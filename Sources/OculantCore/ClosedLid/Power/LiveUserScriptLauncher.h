// Runs the user's power script with a short deadline.
#pragma once

#include "OculantCore/ClosedLid/Power/UserScriptRun.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace oculant {

// Runs "oculant-power" from the application's per-user scripts folder with a 3-second deadline:
// at the deadline the script gets SIGTERM and, soon after, SIGKILL, and the run is `timedOut`.
// Standard output and error are drained while it runs; the first 64 KiB of each are kept.
//
// The folder is `<simulated Mac>/application-scripts/com.tarnquill.oculant/` with a simulated
// Mac, else `$XDG_DATA_HOME/oculant/application-scripts/com.tarnquill.oculant/` (default
// ~/.local/share), from the environment the program's `main` read. It is never created.
class LiveUserScriptLauncher final : public UserScriptLaunching {
public:
    static constexpr std::string_view scriptName = "oculant-power";
    static constexpr double deadline = 3.0;
    static constexpr std::size_t captureLimit = 64 * 1024;

    // Runs the script in `folder`: the application's scripts folder (`scriptsFolder`), or
    // another one in tests. Without a folder every run finds no script.
    explicit LiveUserScriptLauncher(std::optional<std::filesystem::path> folder);

    UserScriptRun run(const std::vector<std::string>& arguments) override;

    // The application's scripts folder, in the simulated Mac `root` when there is one, else in
    // the data folder that `environment` names (XDG_DATA_HOME when absolute, else HOME's); nothing
    // when no home or data folder is known.
    static std::optional<std::filesystem::path> scriptsFolder(const SimulatedRoot& root,
                                                              const UserEnvironment& environment);

  private:
    std::optional<std::filesystem::path> m_folder;
};

} // namespace oculant
