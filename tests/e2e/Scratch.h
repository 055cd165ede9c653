#pragma once

#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/Holds/StateStore.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

namespace oculant::test {

// A program of the built bundle (OculantApp, oculant) and the simulated Mac's own program.
inline std::filesystem::path bundleProgram(const std::string& name) {
    return std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS) / name;
}
inline std::filesystem::path simulatorProgram() {
    return std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "bin" / "oculant-sim";
}

// Whether the process has ended: gone, or a zombie its parent has not reaped yet.
inline bool isZombie(pid_t pid) {
    std::string stat;
    try {
        stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::exception&) {
        return true;
    }
    // A process that ended between the listing and the reading leaves nothing to read.
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// A process (not a zombie) whose command line holds every one of `parts`.
inline std::optional<pid_t> runningWith(const std::vector<std::string>& parts) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string line;
        try {
            line = readFile(entry.path() / "cmdline");
        } catch (const std::exception&) {
            continue;
        }
        const bool matches = std::all_of(parts.begin(), parts.end(),
                                         [&](const std::string& part) { return line.find(part) != std::string::npos; });
        if (matches && !isZombie(std::stoi(name)))
            return std::stoi(name);
    }
    return std::nullopt;
}

// A closed-lid watchdog of the session whose marker is `marker` that still runs.
inline std::optional<pid_t> watchdogOf(const std::filesystem::path& marker) {
    return runningWith({std::string("closed-lid-watchdog") + '\0', marker.string()});
}

// Ends every watchdog of that session, a replacement started last included, so that none is
// left to guard a folder that is gone; those that are this process's children are reaped.
inline void endWatchdogsOf(const std::filesystem::path& marker) {
    for (int killed = 0; killed < 16; ++killed) {
        const auto pid = watchdogOf(marker);
        if (!pid)
            break;
        ::kill(*pid, SIGKILL);
        waitFor([&] { return isZombie(*pid); }, 10);
        ::waitpid(*pid, nullptr, WNOHANG);
    }
}

// Saves `count` hour-long holds labelled "Other 0", "Other 1", … (or as `label` names each) in the
// state directory `state` as the application saves them, for it to take back when it starts: a
// crowded machine. Answers what was saved.
inline EngineSnapshot saveOtherHolds(const std::filesystem::path& state, std::size_t count,
                                     const std::function<std::string(std::size_t)>& label = {}) {
    EngineSnapshot saved;
    const Date now = Date::systemNow();
    for (std::size_t i = 0; i < count; ++i) {
        Hold other;
        other.id = UUID::random();
        other.source = HoldSource::cli;
        other.label = label ? label(i) : "Other " + std::to_string(i);
        other.createdAt = now;
        other.expiry = now.adding(3600);
        saved.holds.push_back(std::move(other));
    }
    StateStore(state).save(saved);
    return saved;
}

// Fresh state and simulated-Mac folders, and the environment that points the programs at them
// (offscreen, quiet, and never at an application named by the user's own OCULANT_APP_PATH).
struct Scratch {
    TempDir state;
    TempDir sim;
    std::vector<std::string> environment;
    SocketEndpoint endpoint{standardizedPath(state.path())};

    using Variables = std::map<std::string, std::optional<std::string>>;

    Scratch() : Scratch(Variables{}) {}
    explicit Scratch(const Variables& extra) {
        Variables variables{
            {"OCULANT_STATE_DIR", state.path().string()},
            {"OCULANT_SIM_ROOT", sim.path().string()},
            {"OCULANT_APP_PATH", std::nullopt},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"OCULANT_LOG", "off"},
        };
        for (auto& [name, value] : extra)
            variables[name] = value;
        environment = environmentWith(variables);
    }
    // Nothing started for this test outlives it, even when a check failed half-way.
    ~Scratch() { endProcessesWithEnvironment("OCULANT_STATE_DIR=" + state.path().string()); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The running application's answer to `status`, or nothing when none answers.
    std::optional<ControlResponse> status() const {
        try {
            return LocalSocketClient::send(ControlRequest{}, endpoint);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

} // namespace oculant::test
