#pragma once

#include "OculantCore/ClosedLid/Power/ClosedLidReadback.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace oculant::test {

// The error of type Error that `call` throws, or nothing when it returns.
template <typename Error, typename Call> std::optional<Error> errorOf(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// A fresh simulated Mac laid out by the built oculant-sim (facts and stand-in sudo and pmset),
// handed to what reads it as `simulatedRoot()`, and to programs a test starts as OCULANT_SIM_ROOT
// (`childEnvironment()`), with a fresh state directory beside it.
class SimulatedMac {
  public:
    SimulatedMac() {
        const auto init = sim({"init", root().string()});
        EXPECT_EQ(init.exitStatus, 0) << init.standardError;
    }

    // A space and a quote in the path: the stand-in scripts must quote the root they carry.
    std::filesystem::path root() const { return m_scratch / "mac 'one'"; }
    SimulatedRoot simulatedRoot() const { return root(); }
    std::filesystem::path stateDirectory() const { return m_scratch / "state"; }
    // This process's environment with OCULANT_SIM_ROOT naming the simulated Mac and
    // OCULANT_STATE_DIR the state directory.
    std::vector<std::string> childEnvironment() const {
        return environmentWith(
            {{"OCULANT_SIM_ROOT", root().string()}, {"OCULANT_STATE_DIR", stateDirectory().string()}});
    }

    static std::filesystem::path program() {
        return std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "bin/oculant-sim";
    }

    ProcessResult sim(const std::vector<std::string>& arguments) const {
        std::vector<std::string> all{"--root", root().string()};
        if (!arguments.empty() && arguments.front() == "init")
            all.clear();
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runProcess(program(), all, environmentWith({}));
    }

    // Runs a verb and expects it to succeed.
    void set(const std::vector<std::string>& arguments) const {
        const auto result = sim(arguments);
        EXPECT_EQ(result.exitStatus, 0) << arguments.front() << ": " << result.standardError;
    }

    // A fact group's file, decoded.
    JSON fact(const std::string& group) const {
        return parseJSON(readFile(root() / "facts" / (group + ".json")));
    }
    // "SleepDisabled" as the stand-in pmset left it (both values readable).
    ClosedLidReadback sleepSetting() const {
        const auto setting = fact("sleep-setting")["SleepDisabled"];
        return {setting["effective"].get<bool>(), setting["stored"].get<bool>()};
    }

  private:
    TempDir m_scratch;
};

} // namespace oculant::test
