/*
 * Runs the oculant tool end to end as a child process, against a scratch state directory and a
 * simulated Mac, and checks its exit status, its output and the state the application saves. Each
 * test builds a CommandLine fixture: its constructor initialises the simulator, and its destructor
 * stops any application that the tool started. Between tool calls, the tests read the
 * application's PID through the fixture's status query and the saved holds through StateStore.
 * Each step's effect is therefore checked both in the tool's output and on disk.
 */
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Holds/WakeError.h"
#include "e2e/Scratch.h"

#include <csignal>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

std::filesystem::path tool() { return bundleProgram("oculant"); }

// `oculant` as a user runs it, with fresh state and simulated-Mac directories. The application
// that the tool starts is asked to quit at the end.
struct CommandLine : Scratch {
    // TZ is fixed to UTC so that printed times don't depend on the host's zone. A failing
    // simulator init is only recorded, not fatal.
    CommandLine() : Scratch(Variables{{"TZ", "UTC"}}) {
        EXPECT_EQ(runProcess(simulatorProgram(), {"init", sim.path().string()}, environment).exitStatus, 0);
    }

    ~CommandLine() {
        const auto pid = appPID();
        if (!pid)
            return;
        ::kill(*pid, SIGTERM);
        // Signal 0 only probes whether the PID still exists, so the wait ends once kill fails,
        // with 10 as the waitFor limit.
        waitFor([&] { return ::kill(*pid, 0) != 0; }, 10);
    }

    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        // The tool gets the fixture's environment, so it sees the scratch state and simulator
        // directories. 20 is the limit passed to runProcess.
        return runProcess(tool(), arguments, environment, 20);
    }

    std::optional<std::int32_t> appPID() const {
        const auto answer = status();
        // Empty both when status() gives no answer and when the answer carries no PID, so callers
        // see no application either way.
        return answer ? answer->appPID : std::nullopt;
    }
};

} // namespace

TEST(CommandLine, OnStartsTheApplicationAndTheHoldIsKept) {
    CommandLine c;
    ASSERT_FALSE(c.appPID());

    const auto on = c.oculant({"on", "--for", "1h", "--label", "Build"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    EXPECT_TRUE(on.standardError.empty()) << on.standardError;
    // 37 is the 36-character UUID text plus a newline, so the tool printed nothing but the new
    // hold's id.
    ASSERT_EQ(on.standardOutput.size(), 37u) << on.standardOutput;
    const auto id = UUID::parse(on.standardOutput.substr(0, 36));
    ASSERT_TRUE(id.has_value()) << on.standardOutput;
    EXPECT_EQ(on.standardOutput, id->string() + "\n");

    // The application runs now, on the same state directory, and saved exactly that hold.
    const auto pid = c.appPID();
    ASSERT_TRUE(pid.has_value());
    // The process that answers status is not the tool's own executable, so `on` started a separate
    // application.
    EXPECT_NE(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe").filename(), "oculant");
    const auto snapshot = StateStore(c.state.path()).load();
    ASSERT_EQ(snapshot.holds.size(), 1u);
    EXPECT_EQ(snapshot.holds[0].id, *id);
    EXPECT_EQ(snapshot.holds[0].label, "Build");
    EXPECT_EQ(snapshot.holds[0].source, HoldSource::cli);
    ASSERT_TRUE(snapshot.holds[0].expiry.has_value());
    // --for 1h became an expiry 3600 seconds after creation.
    EXPECT_NEAR(snapshot.holds[0].expiry->since(snapshot.holds[0].createdAt), 3600, 1e-6);

    const auto status = c.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0);
    // rfind at position 0 tests for a prefix: id, two spaces, label, two spaces, "until". The next
    // check requires the only newline to be the final character, so one hold gives one line.
    EXPECT_EQ(status.standardOutput.rfind(id->string() + "  Build  until ", 0), 0u) << status.standardOutput;
    EXPECT_EQ(status.standardOutput.find('\n'), status.standardOutput.size() - 1);

    const auto json = c.oculant({"status", "--json"});
    EXPECT_EQ(json.exitStatus, 0);
    const auto decoded = WireJSON::decode<ControlResponse>(json.standardOutput);
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.appPID, pid);
    ASSERT_TRUE(decoded.snapshot.has_value());
    ASSERT_EQ(decoded.snapshot->holds.size(), 1u);
    EXPECT_EQ(decoded.snapshot->holds[0].id, *id);

    // The application's assertions are listed and starred.
    const auto assertions = c.oculant({"status", "--assertions"});
    EXPECT_EQ(assertions.exitStatus, 0);
    EXPECT_NE(assertions.standardOutput.find("* "), std::string::npos) << assertions.standardOutput;
    // The application's PID appears in parentheses, before the assertion type and the name built
    // from the hold's label.
    EXPECT_NE(assertions.standardOutput.find("(" + std::to_string(*pid) + ")  PreventUserIdleSystemSleep  \"Oculant: Build\""),
              std::string::npos)
        << assertions.standardOutput;
    EXPECT_NE(assertions.standardOutput.find("* held by Oculant\n"), std::string::npos);

    // A second start reaches the running application; no second copy is started.
    ASSERT_EQ(c.oculant({"on", "--label", "Second"}).exitStatus, 0);
    // An unchanged PID shows that the second `on` reached the running application, and the store
    // now keeps both holds.
    EXPECT_EQ(c.appPID(), pid);
    EXPECT_EQ(StateStore(c.state.path()).load().holds.size(), 2u);
}

TEST(CommandLine, OffPausesAutomationAndTheNextStartExitsFour) {
    CommandLine c;
    ASSERT_EQ(c.oculant({"on"}).exitStatus, 0);

    const auto off = c.oculant({"off"});
    EXPECT_EQ(off.exitStatus, 0) << off.standardError;
    EXPECT_EQ(off.standardOutput, "Sleeping normally. Automation paused.\n");
    EXPECT_TRUE(StateStore(c.state.path()).load().automationPaused);

    const auto on = c.oculant({"on", "--for", "10m"});
    // Exit status 4 is distinct from the usage-error status 1. The message is the WakeError
    // description prefixed with "oculant: ".
    EXPECT_EQ(on.exitStatus, 4);
    EXPECT_TRUE(on.standardOutput.empty());
    EXPECT_EQ(on.standardError, "oculant: " + std::string(WakeError::description(WakeError::Code::automationPaused)) + "\n");

    const auto json = c.oculant({"hold", "--ttl", "10m", "--json"});
    EXPECT_EQ(json.exitStatus, 4);
    // With --json, the refusal comes on standard output as a ControlResponse naming the error
    // code, and neither attempt saved a hold.
    EXPECT_EQ(WireJSON::decode<ControlResponse>(json.standardOutput).code, "automationPaused");
    EXPECT_TRUE(StateStore(c.state.path()).load().holds.empty());
}

TEST(CommandLine, UsageErrorsAndStatusStartNothing) {
    CommandLine c;
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"on", "--for"}, "Missing value for --for."},
        {{"wake"}, "Unknown command: wake. Use oculant --help."},
        {{"hold", "--label", "x"}, "hold requires --ttl, for example --ttl 10m."},
        {{"release"}, "release requires --id or --label."},
    };
    // Each malformed command exits 1, writes only the prefixed message to standard error and
    // prints nothing to standard output.
    for (const auto& [arguments, text] : cases) {
        const auto result = c.oculant(arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, "oculant: " + text + "\n");
        EXPECT_TRUE(result.standardOutput.empty());
    }
    const auto status = c.oculant({"status"});
    // Plain status without an application fails with exit 1. Only the message's prefix is fixed.
    EXPECT_EQ(status.exitStatus, 1);
    EXPECT_EQ(status.standardError.rfind("oculant: ", 0), 0u);

    // status --assertions works without the application.
    const auto assertions = c.oculant({"status", "--assertions", "--json"});
    EXPECT_EQ(assertions.exitStatus, 0) << assertions.standardError;
    EXPECT_TRUE(parseJSON(assertions.standardOutput).at("appPID").is_null());

    EXPECT_FALSE(c.appPID());
    // No PID and no holds.json show that none of these commands launched the application or wrote
    // state.
    EXPECT_FALSE(std::filesystem::exists(c.state.path() / "holds.json"));
}

// A launched application that cannot start is reported with what it said, not only with how it
// ended: here its state directory cannot be made, as a file stands where a folder must be.
TEST(CommandLine, ALaunchedApplicationThatCannotStartIsReportedWithItsReason) {
    CommandLine c;
    const auto blocked = c.state.path() / "not-a-folder";
    writeFile(blocked, "");
    auto environment = c.environment;
    // Only OCULANT_STATE_DIR is rewritten, to a path under a plain file, so creating that
    // directory fails while the other variables stay as they were.
    for (auto& entry : environment)
        if (entry.starts_with("OCULANT_STATE_DIR="))
            entry = "OCULANT_STATE_DIR=" + (blocked / "state").string();

    const auto on = runProcess(tool(), {"on"}, environment, 20);
    EXPECT_EQ(on.exitStatus, 1);
    const std::string expected =
        "oculant: Couldn't start Oculant at " + bundleProgram("OculantApp").string() +
        ": it exited with status 1. It said: Oculant couldn't start: ";
    // The message starts with the application's bundle path and exit status and then quotes what
    // it printed, which must include the "Not a directory." failure for the blocked path.
    EXPECT_EQ(on.standardError.rfind(expected, 0), 0u) << on.standardError;
    EXPECT_NE(on.standardError.find(blocked.string() + ": Not a directory."), std::string::npos)
        << on.standardError;
    EXPECT_TRUE(on.standardOutput.empty());
}
