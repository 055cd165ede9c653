#pragma once

#include <string_view>

namespace oculant {

// Probes of the older privileged helper with the system's own tools.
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

    // `launchctl print system/com.tarnquill.oculant.helper`: 0 is loaded; 113 with "Could not find
    // service" on standard error is absent; anything else unknown. Blocks up to about 3 s. Without
    // a simulated Mac there is no launchd, and so no older helper: absent.
    static JobState helperJobState();
    // The answer for one finished run.
    static JobState jobState(int status, std::string_view standardError, bool timedOut);
};

} // namespace oculant
