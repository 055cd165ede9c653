#pragma once

#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oculant::test {

// A program of the built bundle (OculantApp, oculant) and the simulated Mac's own program.
inline std::filesystem::path bundleProgram(const std::string& name) {
    return std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS) / name;
}
inline std::filesystem::path simulatorProgram() {
    return std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "bin" / "oculant-sim";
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
