#pragma once

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oculant {

// A package check that did not pass, with its one sentence.
class PackageCheckError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Before a package replaces or removes the application: no copy of it may run from the checked
// path, and the older privileged helper must be gone. Probes with the system's own tools, each
// bounded in time; every doubt is a failure. Nothing on the system is changed.
struct PackageHelperCheck {
    PackageHelperCheck() = delete;

    // Whether launchd lists the older helper's job.
    enum class JobState {
        loaded,  // registered
        absent,  // launchctl says there is no such job
        unknown, // anything else, a time-out among them
    };

    static constexpr std::string_view launchctl = "/bin/launchctl";
    static constexpr std::string_view jobTarget = "system/com.tarnquill.oculant.helper";
    static constexpr std::string_view absenceText = "Could not find service";
    static constexpr int absenceStatus = 113;
    static constexpr double timeout = 3.0;
    static constexpr std::string_view pgrep = "/usr/bin/pgrep";
    static constexpr std::string_view helperProcessName = "oculant-helper";

    static constexpr const char* appRunningMessage =
        "Oculant is still running, or its process state is unknown. Quit it before replacing the app.";
    static constexpr const char* helperPresentMessage =
        "Oculant's helper is still registered or running, or its state is unknown. Repeat package "
        "preparation before continuing.";

    // `verifyAppAbsent`, then `verifyHelperAbsent`; the first failure ends it. Each throws
    // PackageCheckError, or ProcessError when a tool cannot be started. Blocks up to about 9 s.
    // launchctl is the simulated Mac's (`root`).
    static void verifyAbsent(const std::filesystem::path& appExecutable, const SimulatedRoot& root);
    // No process's command line starts with `executable` followed by its end or white space
    // (pgrep -i -f, case-insensitive).
    static void verifyAppAbsent(const std::filesystem::path& executable);
    // launchd has no job for the older helper and no process is named exactly "oculant-helper".
    static void verifyHelperAbsent(const SimulatedRoot& root);
    // The extended regular expression that matches a command line run from `path`.
    static std::string commandLinePattern(std::string_view path);

    // `launchctl print system/com.tarnquill.oculant.helper`: 0 is loaded; 113 with "Could not find
    // service" on standard error is absent; anything else unknown. Blocks up to about 3 s. Without
    // a simulated Mac there is no launchd, and so no older helper: absent.
    static JobState helperJobState(const SimulatedRoot& root);
    // The answer for one finished run.
    static JobState jobState(int status, std::string_view standardError, bool timedOut);
};

} // namespace oculant
