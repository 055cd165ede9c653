// Runs an administrator script behind the system's password prompt.
#pragma once

#include "OculantCore/ClosedLid/Permission/PrivilegedScriptRunning.h"
#include "OculantCore/Processes/BoundedProcess.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// Runs an AppleScript source through osascript, which shows the system's password prompt for
// `with administrator privileges`. The environment is exactly PATH and LANG; standard input and
// output are the null device; standard error is drained while the prompt is open and its first
// 64 KiB kept. At the time-out (or a stop request) osascript gets SIGTERM and, soon after,
// SIGKILL.
class OsascriptAdminRunner final : public PrivilegedScriptRunning {
public:
    static constexpr double promptTimeout = 300.0;
    static constexpr std::size_t standardErrorLimit = 64 * 1024;

    // `executable` is the macOS path; it runs from SystemPaths::resolve, inside the simulated Mac
    // `root` when there is one.
    explicit OsascriptAdminRunner(SimulatedRoot root, std::filesystem::path executable = "/usr/bin/osascript",
                                  double timeout = promptTimeout);

    PrivilegedScriptOutcome run(const std::string& script, std::stop_token stop = {}) override;

    const std::filesystem::path& executable() const { return m_executable; }
    double timeout() const { return m_timeout; }

private:
    PrivilegedScriptOutcome execute(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                    double timeout, std::stop_token stop) const;

    SimulatedRoot m_root;
    std::filesystem::path m_executable;
    double m_timeout;
};

} // namespace oculant
