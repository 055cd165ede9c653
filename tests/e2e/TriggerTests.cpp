#include "OculantCore/Triggers/TriggerStore.h"
#include "e2e/Scratch.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The rule of the test's own (see `TriggerApp`): it holds while this application runs.
constexpr const char* lookoutName = "Lookout";
constexpr const char* lookoutApplication = "com.example.lookout";

// The application on a fresh simulated Mac with one trigger rule saved before it starts, and a
// second rule of the test's own whose hold shows when the application has looked at its rules.
// The application polls every 200 ms instead of every 5 seconds.
struct TriggerApp : Scratch {
    // How long the rule's hold outlasts its conditions.
    static constexpr double grace = 0.5;
    std::optional<Subprocess> app;

    // `before`: oculant-sim commands run on the fresh simulated Mac before the application starts.
    explicit TriggerApp(const TriggerCriterion& condition,
                        const std::vector<std::vector<std::string>>& before = {})
        : Scratch(Variables{{"OCULANT_LOG", "error"}, {"OCULANT_TRIGGER_POLL_MS", "200"}}) {
        EXPECT_EQ(runProcess(simulatorProgram(), {"init", sim.path().string()}, environment).exitStatus, 0);
        for (const auto& arguments : before)
            EXPECT_EQ(simulate(arguments), 0);
        TriggerRule rule("Long job", {condition});
        rule.graceSeconds = grace;
        const TriggerRule lookout(lookoutName, {TriggerCriterion::Application{lookoutApplication, false}});
        TriggerStore(state.path()).save({rule, lookout});
        app.emplace(bundleProgram("OculantApp"), std::vector<std::string>{}, environment);
        EXPECT_TRUE(waitFor([&] { return status().has_value(); }, 20)) << app->standardError();
    }

    // The holds of the rule under test that the application lists.
    std::vector<Hold> triggerHolds() const { return holdsOf("Long job"); }

    // The rule's holds as the application lists them right after it has looked at its rules
    // since everything done before this call, or nothing when that look was not seen: the lookout
    // application's launch is a notice that starts one look at every rule, which reads the
    // simulated Mac as it is then. The lookout application is quit again.
    std::optional<std::vector<Hold>> holdsAfterALook() const {
        std::optional<std::vector<Hold>> holds;
        if (simulate({"app", "launch", lookoutApplication}) != 0)
            return std::nullopt;
        waitFor(
            [&] {
                const auto answer = status();
                if (answer && answer->snapshot && !holdsOf(*answer, lookoutName).empty())
                    holds = holdsOf(*answer, "Long job");
                return holds.has_value();
            },
            20);
        if (simulate({"app", "quit", lookoutApplication}) != 0 ||
            !waitFor([&] { return holdsOf(lookoutName).empty(); }, 20))
            return std::nullopt;
        return holds;
    }

    // oculant-sim on this application's simulated Mac.
    int simulate(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"--root", sim.path().string()});
        return runProcess(simulatorProgram(), arguments, environment).exitStatus;
    }

  private:
    // The trigger holds with this label in an answer of the application.
    static std::vector<Hold> holdsOf(const ControlResponse& answer, const std::string& label) {
        std::vector<Hold> holds;
        if (answer.snapshot)
            for (const auto& hold : answer.snapshot->holds)
                if (hold.source == HoldSource::trigger && hold.label == label)
                    holds.push_back(hold);
        return holds;
    }
    // The same that the application lists now.
    std::vector<Hold> holdsOf(const std::string& label) const {
        const auto answer = status();
        return answer ? holdsOf(*answer, label) : std::vector<Hold>{};
    }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(Triggers, AProcessRuleHoldsWhileItsProcessRuns) {
    // A copy of sleep at a path of its own, so no other sleep on this machine matches.
    TempDir programs;
    const auto sleep = programs / "sleep";
    std::filesystem::copy_file("/bin/sleep", sleep);
    TriggerApp f(TriggerCriterion::Process{sleep.string()});
    EXPECT_TRUE(f.triggerHolds().empty());

    Subprocess job(sleep, {"300"}, f.environment);
    // The next poll finds it.
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().size() == 1; }, 20)) << f.app->standardError();
    EXPECT_EQ(f.triggerHolds()[0].label, "Long job");
    const auto listed = runProcess(bundleProgram("oculant"), {"status", "--json"}, f.environment);
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_NE(listed.standardOutput.find("\"source\":\"trigger\""), std::string::npos) << listed.standardOutput;
    EXPECT_NE(listed.standardOutput.find("\"label\":\"Long job\""), std::string::npos) << listed.standardOutput;

    // Its exit is heard at once; the hold ends when the grace period is over.
    const auto killed = std::chrono::steady_clock::now();
    job.signal(SIGKILL);
    ASSERT_TRUE(job.wait(10).has_value());
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().empty(); }, 20)) << f.app->standardError();
    EXPECT_GE(secondsSince(killed), TriggerApp::grace - 0.1);
}

TEST(Triggers, AnApplicationRuleFollowsTheSimulatedMac) {
    TriggerApp f(TriggerCriterion::Application{"com.example.editor", false});
    ASSERT_EQ(f.simulate({"app", "launch", "com.example.mail"}), 0);
    ASSERT_EQ(f.simulate({"app", "launch", "com.example.editor"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().size() == 1; }, 20)) << f.app->standardError();

    const auto quit = std::chrono::steady_clock::now();
    ASSERT_EQ(f.simulate({"app", "quit", "com.example.editor"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().empty(); }, 20)) << f.app->standardError();
    EXPECT_GE(secondsSince(quit), TriggerApp::grace - 0.1);
}

TEST(Triggers, AUSBRuleFollowsAttachAndDetach) {
    TriggerApp f(TriggerCriterion::USB{{0x046d, 0xc52b, "ABC"}, "USB Receiver"});
    ASSERT_EQ(f.simulate({"usb", "attach", "046d:c52b", "--serial", "OTHER"}), 0);
    // A USB rule has no poll: only the attach notice can start the hold.
    ASSERT_EQ(f.simulate({"usb", "attach", "046d:c52b", "--serial", "ABC", "--name", "USB Receiver"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().size() == 1; }, 20)) << f.app->standardError();
    EXPECT_EQ(f.triggerHolds()[0].label, "Long job");

    const auto detached = std::chrono::steady_clock::now();
    ASSERT_EQ(f.simulate({"usb", "detach", "046d:c52b", "--serial", "ABC"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().empty(); }, 20)) << f.app->standardError();
    EXPECT_GE(secondsSince(detached), TriggerApp::grace - 0.1);
}

TEST(Triggers, AnAudioOutputRuleFollowsTheDefaultOutput) {
    TriggerApp f(TriggerCriterion::AudioOutput{"usb-headset", "Headset"},
                 {{"audio", "add", "speakers", "--name", "Speakers"}, {"audio", "add", "usb-headset", "--name", "Headset"},
                  {"audio", "default", "speakers"}});
    EXPECT_TRUE(f.triggerHolds().empty());
    ASSERT_EQ(f.simulate({"audio", "default", "usb-headset"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().size() == 1; }, 20)) << f.app->standardError();

    // A restart of the audio service keeps the rule observed.
    ASSERT_EQ(f.simulate({"audio", "restart"}), 0);
    ASSERT_EQ(f.simulate({"audio", "default", "speakers"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().empty(); }, 20)) << f.app->standardError();
    ASSERT_EQ(f.simulate({"audio", "default", "usb-headset"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().size() == 1; }, 20)) << f.app->standardError();
}

TEST(Triggers, AWiFiRuleHoldsOnlyOnceAllowedAlwaysAndJoined) {
    TriggerApp f(TriggerCriterion::WiFi{{'H', 'o', 'm', 'e'}});
    // Joined, but only allowed while in use: the names are not read.
    ASSERT_EQ(f.simulate({"wifi", "join", "Home"}), 0);
    ASSERT_EQ(f.simulate({"wifi", "authorization", "when-in-use"}), 0);
    const auto holds = f.holdsAfterALook();
    ASSERT_TRUE(holds.has_value()) << f.app->standardError();
    EXPECT_TRUE(holds->empty());

    // Allowed always: the change of the permission is heard at once.
    ASSERT_EQ(f.simulate({"wifi", "authorization", "always"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().size() == 1; }, 20)) << f.app->standardError();

    // Leaving the network is seen at the next poll; the hold ends after the grace period.
    const auto left = std::chrono::steady_clock::now();
    ASSERT_EQ(f.simulate({"wifi", "leave"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().empty(); }, 20)) << f.app->standardError();
    EXPECT_GE(secondsSince(left), TriggerApp::grace - 0.1);

    // Joined again, then the permission taken back.
    ASSERT_EQ(f.simulate({"wifi", "join", "Home"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().size() == 1; }, 20)) << f.app->standardError();
    ASSERT_EQ(f.simulate({"wifi", "location-services", "off"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().empty(); }, 20)) << f.app->standardError();
}

TEST(Triggers, ABluetoothRuleFollowsConnectionsWhileTheRadioIsOn) {
    TriggerApp f(TriggerCriterion::Bluetooth{BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:01"), "Headphones"});
    ASSERT_EQ(f.simulate({"bluetooth", "state", "off"}), 0);
    ASSERT_EQ(f.simulate({"bluetooth", "authorization", "allowed"}), 0);
    ASSERT_EQ(f.simulate({"bluetooth", "pair", "AA:BB:CC:DD:EE:01", "--name", "Headphones"}), 0);
    ASSERT_EQ(f.simulate({"bluetooth", "connect", "AA:BB:CC:DD:EE:01"}), 0);
    // The radio is off: no connection is watched.
    const auto holds = f.holdsAfterALook();
    ASSERT_TRUE(holds.has_value()) << f.app->standardError();
    EXPECT_TRUE(holds->empty());

    ASSERT_EQ(f.simulate({"bluetooth", "state", "on"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().size() == 1; }, 20)) << f.app->standardError();

    // Nothing polls Bluetooth: the disconnection itself is heard.
    const auto disconnected = std::chrono::steady_clock::now();
    ASSERT_EQ(f.simulate({"bluetooth", "disconnect", "AA:BB:CC:DD:EE:01"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().empty(); }, 20)) << f.app->standardError();
    EXPECT_GE(secondsSince(disconnected), TriggerApp::grace - 0.1);

    ASSERT_EQ(f.simulate({"bluetooth", "connect", "AA:BB:CC:DD:EE:01"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().size() == 1; }, 20)) << f.app->standardError();
    ASSERT_EQ(f.simulate({"bluetooth", "state", "off"}), 0);
    ASSERT_TRUE(waitFor([&] { return f.triggerHolds().empty(); }, 20)) << f.app->standardError();
}
