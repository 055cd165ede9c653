/*
 * Drives a launched OculantApp through its control socket and checks holds, their refusals and the
 * session history they leave. `RunningApp` launches the app on a scratch state directory. `send`
 * builds one `ControlRequest` per call and returns the app's reply, whose snapshot reflects the
 * command. `completedSessions` parses `history.jsonl` from disk. `hasReason` then checks which
 * label ended for which reason. Tests must call `launch` under `ASSERT_NO_FATAL_FAILURE`: its own
 * assertion can only leave `launch`, not the test.
 */
#include "OculantControl/Socket/LocalSocketClient.h"
#include "OculantControl/Socket/SocketEndpoint.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "e2e/Scratch.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>

using namespace oculant;
using namespace oculant::test;

namespace {

struct RunningApp : Scratch {
    // Held by pointer so `launch` can start a fresh process on the same state after the old one
    // has been killed.
    std::unique_ptr<Subprocess> app;

    void launch() {
        app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, environment);
        // Waits until the control socket answers a status request, so a `send` made right after
        // this cannot find nothing listening.
        ASSERT_TRUE(waitFor([&] { return status().has_value(); }, 10)) << app->standardError();
    }

    // Sends one request and blocks for the reply; `duration` and `id` stay unset unless the action
    // needs them.
    ControlResponse send(ControlAction action, std::optional<double> duration = std::nullopt,
                         std::optional<UUID> id = std::nullopt, std::string label = "Command line") {
        ControlRequest request;
        request.action = action;
        request.duration = duration;
        request.id = id;
        request.label = std::move(label);
        return LocalSocketClient::send(request, endpoint);
    }

    std::vector<SessionRecord> completedSessions() {
        std::vector<SessionRecord> records;
        // Reads one JSON record per line; blank lines, such as a trailing newline, are skipped.
        std::istringstream lines(readFile(state / "history.jsonl"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                records.push_back(SessionRecord::fromJSON(parseJSON(line)));
        return records;
    }
};

// True if any record has both this label and this end reason, so other sessions with the same
// label do not matter.
bool hasReason(const std::vector<SessionRecord>& records, const std::string& label, HoldEndReason reason) {
    for (const auto& record : records)
        if (record.label == label && record.endReason == reason)
            return true;
    return false;
}

} // namespace

TEST(AppControl, HoldsOverTheSocketAndTheirHistory) {
    RunningApp r;
    ASSERT_NO_FATAL_FAILURE(r.launch());

    // A timed hold: its reply's snapshot already holds it, as does the file the commit wrote.
    const auto started = r.send(ControlAction::start, 3600, std::nullopt, "Build");
    ASSERT_TRUE(started.ok) << started.message.value_or("");
    ASSERT_TRUE(started.id && started.snapshot);
    ASSERT_EQ(started.snapshot->holds.size(), 1u);
    EXPECT_EQ(started.snapshot->holds[0].id, *started.id);
    // Reads the state file itself, which shows the hold was saved before the reply came back.
    EXPECT_EQ(StateStore(r.state.path()).load().holds.size(), 1u);

    // A lease is renewed; a manual-style hold is not renewable.
    const auto lease = r.send(ControlAction::lease, 600, std::nullopt, "Agent");
    ASSERT_TRUE(lease.ok) << lease.message.value_or("");
    EXPECT_TRUE(r.send(ControlAction::renew, 900, lease.id).ok);
    const auto notRenewable = r.send(ControlAction::renew, 900, started.id);
    EXPECT_FALSE(notRenewable.ok);
    EXPECT_EQ(notRenewable.code, "notRenewable");

    // Release by id ends the lease.
    const auto released = r.send(ControlAction::release, std::nullopt, lease.id);
    EXPECT_TRUE(released.ok) << released.message.value_or("");
    // Only the "Build" hold remains after the lease is released.
    EXPECT_EQ(released.snapshot->holds.size(), 1u);

    // A short hold runs out on the application's own tick.
    ASSERT_TRUE(r.send(ControlAction::start, 0.2, std::nullopt, "Short").ok);
    // Polls status until the 0.2-second "Short" hold has been dropped and only "Build" is left.
    ASSERT_TRUE(waitFor([&] { return r.send(ControlAction::status).snapshot->holds.size() == 1; }, 3));

    // Stop everything: automation pauses and a new command-line start is refused.
    const auto stopped = r.send(ControlAction::stopAll);
    EXPECT_TRUE(stopped.ok);
    EXPECT_TRUE(stopped.snapshot->holds.empty());
    EXPECT_TRUE(stopped.snapshot->automationPaused);
    const auto paused = r.send(ControlAction::start, 60);
    EXPECT_FALSE(paused.ok);
    EXPECT_EQ(paused.code, "automationPaused");

    const auto sessions = r.completedSessions();
    EXPECT_TRUE(hasReason(sessions, "Build", HoldEndReason::stopped));
    EXPECT_TRUE(hasReason(sessions, "Short", HoldEndReason::expired));
    EXPECT_TRUE(hasReason(sessions, "Agent", HoldEndReason::stopped));
}

// The application hears the simulated power files change in its loop rather than looking at them
// for each request: a change made right before a request still counts for it.
TEST(AppControl, APowerChangeRightBeforeARequestCountsForIt) {
    RunningApp r;
    ASSERT_EQ(runProcess(simulatorProgram(), {"init", r.sim.path().string()}, r.environment).exitStatus, 0);
    // With a battery floor of 25, the loop below expects a start on battery at 20% to be refused.
    // It expects a start on AC, or on battery at 90%, to succeed.
    writeFile(r.state / "settings.json", R"({"batteryFloor": 25})");
    ASSERT_NO_FATAL_FAILURE(r.launch());
    struct Step {
        std::vector<std::vector<std::string>> changes;
        bool starts;
    };
    const Step steps[] = {
        {{{"battery", "20"}, {"power", "battery"}}, false},
        {{{"power", "ac"}}, true},
        {{{"power", "battery"}}, false},
        {{{"battery", "90"}}, true},
        {{{"battery", "10"}}, false},
    };
    for (const Step& step : steps) {
        std::string name;
        for (const auto& change : step.changes) {
            ASSERT_EQ(runProcess(simulatorProgram(), change, r.environment).exitStatus, 0);
            // Builds a label of the changes, such as "battery 20; power battery; ", so a failing
            // step can be identified.
            name += change[0] + " " + change[1] + "; ";
        }
        const auto started = r.send(ControlAction::start, 3600);
        EXPECT_EQ(started.ok, step.starts) << name << started.message.value_or("");
        if (started.ok) {
            ASSERT_TRUE(started.id) << name;
            // Releasing the hold leaves no hold behind for the next step.
            ASSERT_TRUE(r.send(ControlAction::release, std::nullopt, started.id).ok) << name;
        }
    }
}

TEST(AppControl, AKilledApplicationsSessionsComeBackInterrupted) {
    RunningApp r;
    ASSERT_NO_FATAL_FAILURE(r.launch());
    ASSERT_TRUE(r.send(ControlAction::start, 3600, std::nullopt, "Long job").ok);
    // SIGKILL allows no shutdown, so the session of "Long job" is still open on disk.
    r.app->signal(SIGKILL);
    ASSERT_TRUE(r.app->wait(5).has_value());

    // Relaunches on the same state directory, so the restarted app finds the unfinished session
    // left by the killed one.
    ASSERT_NO_FATAL_FAILURE(r.launch());
    // The timed hold survives the restart; its earlier session is closed at its last checkpoint.
    const auto status = r.send(ControlAction::status);
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.snapshot->holds.size(), 1u);
    EXPECT_TRUE(hasReason(r.completedSessions(), "Long job", HoldEndReason::interrupted));
}

TEST(AppControl, SettingsRecoveryRefusesStartsWithItsCode) {
    RunningApp r;
    // Settings the app cannot parse put it into recovery, with automation paused.
    writeFile(r.state / "settings.json", "not settings");
    ASSERT_NO_FATAL_FAILURE(r.launch());
    const auto start = r.send(ControlAction::start, 60);
    EXPECT_FALSE(start.ok);
    EXPECT_EQ(start.code, "settingsRecovery");
    ASSERT_TRUE(start.message.has_value());
    // An `rfind` at position 0 returns 0 only when the message begins with this prefix.
    EXPECT_EQ(start.message->rfind("Couldn't read settings: ", 0), 0u) << *start.message;
    ASSERT_TRUE(start.snapshot.has_value());
    EXPECT_TRUE(start.snapshot->automationPaused);
    const auto status = r.send(ControlAction::status);
    EXPECT_TRUE(status.ok);
    // Status reports the same recovery message as the refused start.
    EXPECT_EQ(status.message, start.message);
}
