/*
 * Tests the run command through CommandFixture::invoke, checking the exit status and error text it
 * reports, the power assertions left under this process's pid in the simulated shared table, and
 * the requests a FakeApp receives. GatedRun starts the tool on a worker thread with a shell
 * command that touches a start file and then waits for a release file, so a test can inspect holds
 * and assertions while the command is still running. PeriodCount hooks the fixture's period
 * watcher so tests wait for a number of run periods rather than for wall time. The last two tests
 * cover RunSettings::read on its own.
 */
#include "CommandTestSupport.h"
#include "OculantCLI/RunSettings.h"
#include "OculantCore/Holds/WakeError.h"
#include "OculantCore/Power/SystemPowerAssertionSource.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/DeepJSON.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Polls the condition every 5 ms until the deadline, then asks once more so a condition that turns
// true during the last sleep still counts; the default gives a five-second limit.
bool eventually(const std::function<bool()>& condition, double seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// The assertion names this process holds in the shared table.
std::vector<std::string> ownAssertions(const CommandFixture& f) {
    std::vector<std::string> names;
    // Reads the simulated assertion table in the fixture's sim directory, grouped by owning
    // process, and keeps only the entries under this test process's pid; an entry without
    // AssertName yields an empty string, and no entry for the pid yields an empty list.
    const auto byProcess = SystemPowerAssertionSource(f.sim.path(), BusAddresses{}).assertionsByProcess();
    if (const auto own = byProcess.find(static_cast<std::int32_t>(::getpid())); own != byProcess.end())
        for (const auto& properties : own->second)
            names.push_back(properties.value("AssertName", std::string()));
    return names;
}

// The periods that runs have passed, as their period watcher tells them.
class PeriodCount {
  public:
    OculantCommand::PeriodWatcher watcher() {
        // The returned callable captures this, so the PeriodCount must outlive every run that
        // calls it; each call bumps the count under the mutex and wakes any waiter.
        return [this] {
            std::lock_guard lock(m_mutex);
            ++m_periods;
            m_passed.notify_all();
        };
    }
    // Waits until `more` periods past the present one have been dealt with; false when they
    // have not after five seconds.
    bool waitForMore(int more) {
        std::unique_lock lock(m_mutex);
        // The target is taken from the count at the time of the call, so periods already passed
        // don't count; e.g. at 4 periods with more = 3 the wait ends once the count reaches 7.
        const int until = m_periods + more;
        return m_passed.wait_for(lock, std::chrono::seconds(5), [&] { return m_periods >= until; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_passed;
    int m_periods = 0;
};

// A run of the tool on another thread: the command waits for a "release" file and exits with
// the given status; "started" tells that it runs.
struct GatedRun {
    const CommandFixture& fixture;
    TempDir gate;
    std::future<Invocation> result;

    // Builds run, the options, then -- and an sh -c script whose $0 is the second "sh" word, $1
    // the start file, $2 the release file and $3 the exit status. gate is declared before result,
    // so the temp directory exists when its paths are formed here; the worker lambda copies the
    // arguments but reaches the fixture through this.
    GatedRun(const CommandFixture& f, std::vector<std::string> options, int status = 0) : fixture(f) {
        std::vector<std::string> arguments{"run"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(),
                         {"--", "sh", "-c", "touch \"$1\"; while [ ! -e \"$2\" ]; do sleep 0.01; done; exit \"$3\"",
                          "sh", (gate / "started").string(), (gate / "release").string(), std::to_string(status)});
        result = std::async(std::launch::async, [this, arguments] { return fixture.invoke(arguments); });
    }
    // Waits up to five seconds for the script to create the start file.
    bool started() const { return eventually([&] { return std::filesystem::exists(gate / "started"); }); }
    Invocation finish() {
        // Writing the release file lets the script's loop end; get then blocks until the tool
        // returns with the script's status.
        writeFile(gate / "release", "");
        return result.get();
    }
};

void writeFact(const CommandFixture& f, const std::string& group, const std::string& json) {
    // Fact groups are JSON files under facts/ in the simulated directory, one per group name.
    writeFile(f.sim / ("facts/" + group + ".json"), json);
}

// 20 percent on battery and not charging, below the floor of 50 used in
// RunCommand.RefusalsBeforeTheCommandStarts.
const std::string onBattery20 = R"({"battery": {"charging": false, "percent": 20}, "source": "battery"})";

} // namespace

TEST(RunCommand, ExitsWithTheCommandsStatus) {
    CommandFixture f;
    f.timing.runPeriod = 0.05;
    // Signal deaths come back as 128 plus the signal: KILL (9) gives 137 and TERM (15) gives 143.
    // The sleeping case outlasts two 0.05-second run periods, so the status must survive periods
    // passing.
    const std::vector<std::pair<std::vector<std::string>, int>> cases{
        {{"true"}, 0},
        {{"false"}, 1},
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -KILL $$"}, 137},
        {{"sh", "-c", "kill -TERM $$"}, 143},
        {{"sh", "-c", "sleep 0.12; exit 9"}, 9},
    };
    for (const auto& [command, status] : cases) {
        std::vector<std::string> arguments{"run", "--"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const auto result = f.invoke(arguments);
        EXPECT_EQ(result.status, status) << command.back() << "\n" << result.err;
        EXPECT_TRUE(result.err.empty()) << result.err;
    }
    // No assertion may remain after any of the runs.
    EXPECT_TRUE(ownAssertions(f).empty());
}

TEST(RunCommand, StartsTheCommandItselfWithoutAnInterpreterInBetween) {
    CommandFixture f;
    TempDir bin;
    // Words that a program starter might read as its own option or an assignment.
    for (const auto& [name, status] : std::vector<std::pair<std::string, int>>{{"-v", 5}, {"A=B", 6}}) {
        // Each script only exits with its status, so the status shows which file was started.
        writeFile(bin / name, "#!/bin/sh\nexit " + std::to_string(status) + "\n");
        ::chmod((bin / name).c_str(), 0755);
    }
    // The C library's search reads the process's PATH, the tool's own the one its entry read.
    f.environment.set("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    f.user.path = std::getenv("PATH");
    // Statuses 5 and 6 mean the words were taken as program names and found on the extended PATH.
    EXPECT_EQ(f.invoke({"run", "--", "-v"}).status, 5);
    EXPECT_EQ(f.invoke({"run", "--", "A=B"}).status, 6);

    const auto missing = f.invoke({"run", "--", "no-such-command-here", "x"});
    // A command that can't be found fails with status 1 and the system's error text, and leaves no
    // assertion.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "oculant: Couldn't start no-such-command-here: No such file or directory.\n");
    EXPECT_TRUE(ownAssertions(f).empty());
}

TEST(RunCommand, AnExecutableWithoutAnInterpreterLineRunsAsAShellScript) {
    CommandFixture f;
    TempDir bin;
    // No #! line: the test expects the tool to run the file with the shell, passing 7 or 8 as $1,
    // both when found on PATH and when named by full path.
    writeFile(bin / "plain", "exit \"$1\"\n");
    ::chmod((bin / "plain").c_str(), 0755);
    // The C library's search reads the process's PATH, the tool's own the one its entry read.
    f.environment.set("PATH", bin.path().string() + ":" + std::getenv("PATH"));
    f.user.path = std::getenv("PATH");
    EXPECT_EQ(f.invoke({"run", "--", "plain", "7"}).status, 7);
    EXPECT_EQ(f.invoke({"run", "--", (bin / "plain").string(), "8"}).status, 8);
}

TEST(RunCommand, KeepsAnAssertionOfItsOwnWhileTheCommandRuns) {
    CommandFixture f;
    f.timing.runPeriod = 0.05;
    GatedRun run(f, {"--label", "Build"}, 4);
    ASSERT_TRUE(run.started());
    // The --label value appears in the assertion name after the Oculant: prefix, and only one
    // assertion is held for the run.
    EXPECT_EQ(ownAssertions(f), (std::vector<std::string>{"Oculant: Build"}));
    const auto result = run.finish();
    EXPECT_EQ(result.status, 4);
    EXPECT_TRUE(result.err.empty()) << result.err;
    EXPECT_TRUE(ownAssertions(f).empty());
}

TEST(RunCommand, KeepsAndRenewsARunnerHoldInTheApplication) {
    CommandFixture f;
    // A 0.02-second period lets three renewals arrive well within eventually's five seconds.
    f.timing.runPeriod = 0.02;
    FakeApp app(f.endpoint());
    GatedRun run(f, {"--label", "Tests", "--display-awake"});
    ASSERT_TRUE(run.started());
    const auto holds = app.snapshot().holds;
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds[0].source, HoldSource::runner);
    EXPECT_EQ(holds[0].label, "Tests");
    EXPECT_TRUE(holds[0].displayAwake);
    ASSERT_TRUE(holds[0].expiry.has_value());
    // The runner hold is asked for with an expiry 30 seconds after its creation, give or take half
    // a second.
    EXPECT_NEAR(holds[0].expiry->since(holds[0].createdAt), 30, 0.5);

    const auto renewals = [&] {
        const auto actions = app.actions();
        return std::count(actions.begin(), actions.end(), ControlAction::renew);
    };
    EXPECT_TRUE(eventually([&] { return renewals() >= 3; }));
    const auto result = run.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.err.empty()) << result.err;
    // The hold ends with the command.
    EXPECT_EQ(app.actions().front(), ControlAction::runner);
    // The first request creates the runner hold and the last releases it, whatever renewals came
    // between.
    EXPECT_EQ(app.actions().back(), ControlAction::release);
    EXPECT_TRUE(app.snapshot().holds.empty());
}

TEST(RunCommand, ARefusedRenewalEndsTheKeepAwakeButNotTheCommand) {
    for (const auto& [message, text] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"That hold has ended or doesn't exist.", "That hold has ended or doesn't exist."},
             {std::nullopt, "hold ended."}}) {
        PeriodCount count;
        CommandFixture f;
        f.timing.runPeriod = 0.02;
        f.periodWatcher = count.watcher();
        const UUID id = UUID::random();
        // Shared and atomic because the handler increments it on the application side while the
        // test reads it here.
        auto renewals = std::make_shared<std::atomic<int>>(0);
        // Every request but renew is answered as accepted, runner with the fixed id; renew is
        // refused with the case's message, which is absent in the second case so the tool's own
        // fallback text appears.
        FakeApp app(f.endpoint(), [id, renewals, message = message](const ControlRequest& request) {
            ControlResponse response;
            response.ok = request.action != ControlAction::renew;
            if (request.action == ControlAction::runner)
                response.id = id;
            if (request.action == ControlAction::renew) {
                ++*renewals;
                response.message = message;
            }
            return response;
        });
        GatedRun run(f, {}, 2);
        ASSERT_TRUE(run.started());
        // The refused renewal drops the run's own assertion even though the command keeps waiting
        // on its gate.
        ASSERT_TRUE(eventually([&] { return ownAssertions(f).empty(); }));
        // The period of the refusal ends, then two more in which no request is sent.
        EXPECT_TRUE(count.waitForMore(3));
        const auto result = run.finish();
        EXPECT_EQ(result.status, 2);
        // The error quotes the refusal and says the command continues; the command's status 2 is
        // still returned.
        EXPECT_EQ(result.err, "oculant: Keep-awake ended: " + text + " The command is still running.\n");
        // Exactly one renew request over those periods shows the run stopped asking after the
        // refusal.
        EXPECT_EQ(renewals->load(), 1);
    }
}

TEST(RunCommand, RefusalsBeforeTheCommandStarts) {
    // Each case prepares a fresh fixture and then runs touch on a marker path; an empty error
    // means only the oculant: prefix is checked, since that text comes from the JSON decoder.
    struct Case {
        std::string name;
        std::function<void(CommandFixture&)> arrange;
        std::vector<std::string> options;
        std::string error;
    };
    // Saves a state with no holds and the second snapshot field set, which the case name calls
    // paused.
    const auto paused = [](CommandFixture& f) { StateStore(f.state.path()).save(EngineSnapshot{{}, true}); };
    const std::vector<Case> cases{
        {"paused without the application", paused, {}, std::string(WakeError::description(WakeError::Code::automationPaused))},
        {"Low Power Mode", [](CommandFixture& f) { writeFact(f, "low-power-mode", R"({"enabled": true})"); }, {},
         std::string(WakeError::description(WakeError::Code::lowPowerMode))},
        {"below the battery floor",
         [](CommandFixture& f) {
             writeFact(f, "power-source", onBattery20);
             // A floor of 50 against the 20 percent fact makes the run refuse.
             writeFile(f.state / "settings.json", R"({"batteryFloor": 50})");
         },
         {},
         std::string(WakeError::description(WakeError::Code::lowBattery))},
        {"a settings file that is not JSON", [](CommandFixture& f) { writeFile(f.state / "settings.json", "{"); }, {},
         ""},
        {"closed lid with no application to start", [](CommandFixture&) {}, {"--lid"},
         "Start Oculant before using this command."},
    };
    for (const auto& c : cases) {
        CommandFixture f;
        c.arrange(f);
        TempDir marker;
        std::vector<std::string> arguments{"run"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {"--", "touch", (marker / "ran").string()});
        const auto result = f.invoke(arguments);
        EXPECT_EQ(result.status, 1) << c.name;
        if (!c.error.empty())
            EXPECT_EQ(result.err, "oculant: " + c.error + "\n") << c.name;
        else
            EXPECT_EQ(result.err.rfind("oculant: ", 0), 0u) << c.name;
        // An absent marker shows the command was never started.
        EXPECT_FALSE(std::filesystem::exists(marker / "ran")) << c.name;
        EXPECT_TRUE(ownAssertions(f).empty()) << c.name;
    }
}

TEST(RunCommand, TheApplicationsRefusalOfTheFirstHoldStopsTheRun) {
    {
        CommandFixture f;
        FakeApp app(f.endpoint()); // the router refuses closed-lid requests
        TempDir marker;
        const auto result = f.invoke({"run", "--lid", "--", "touch", (marker / "ran").string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "oculant: Closed-lid requests require the Oculant app.\n");
        EXPECT_FALSE(std::filesystem::exists(marker / "ran"));
        // A refused first hold leaves nothing held in the application.
        EXPECT_TRUE(app.snapshot().holds.empty());
    }
    {
        CommandFixture f;
        // A reply left at its defaults makes the tool report that it couldn't keep awake.
        FakeApp app(f.endpoint(), [](const ControlRequest&) { return ControlResponse{}; });
        const auto result = f.invoke({"run", "--", "true"});
        EXPECT_EQ(result.err, "oculant: Couldn't keep awake for this command.\n");
    }
}

TEST(RunCommand, OverridesAllowARunInLowPowerMode) {
    CommandFixture f;
    writeFact(f, "low-power-mode", R"({"enabled": true})");
    // The command-line flag, then the setting, each let a run through despite Low Power Mode; the
    // setting set to false brings back the refusal with status 1.
    EXPECT_EQ(f.invoke({"run", "--override-low-power", "--", "true"}).status, 0);
    writeFile(f.state / "settings.json", R"({"overrideLowPower": true})");
    EXPECT_EQ(f.invoke({"run", "--", "true"}).status, 0);
    writeFile(f.state / "settings.json", R"({"overrideLowPower": false})");
    EXPECT_EQ(f.invoke({"run", "--", "true"}).status, 1);
}

TEST(RunCommand, LowPowerModeDuringTheRunEndsTheKeepAwakeQuietly) {
    CommandFixture f;
    f.timing.runPeriod = 0.02;
    GatedRun run(f, {}, 0);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(ownAssertions(f).size(), 1u);
    // Low Power Mode turning on mid-run drops the assertion, while the command runs on and stderr
    // stays empty.
    writeFact(f, "low-power-mode", R"({"enabled": true})");
    EXPECT_TRUE(eventually([&f] { return ownAssertions(f).empty(); }));
    const auto result = run.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST(RunCommand, KeepsAwakeAloneWhileTheApplicationsHoldIsStillSaved) {
    PeriodCount count;
    CommandFixture f;
    f.timing.runPeriod = 0.02;
    f.periodWatcher = count.watcher();
    // Held through a pointer so the application can be torn down mid-run.
    auto app = std::make_unique<FakeApp>(f.endpoint());
    GatedRun run(f, {"--label", "Long"}, 0);
    ASSERT_TRUE(run.started());
    // The runner hold is saved in the state store while the application serves it.
    ASSERT_EQ(StateStore(f.state.path()).load().holds.size(), 1u);

    // The application goes away; its holds file still lists the run's hold.
    // The period under way may have renewed before that; two more renew without it.
    app.reset();
    EXPECT_TRUE(count.waitForMore(3));
    // The run still holds its own labeled assertion, since the saved hold is taken as still in
    // force.
    EXPECT_EQ(ownAssertions(f), (std::vector<std::string>{"Oculant: Long"}));

    // Once the saved hold is gone too, the run stops keeping awake, without a word.
    StateStore(f.state.path()).save(EngineSnapshot{});
    // The assertion drops once a period finds no saved hold, and the command's status and empty
    // stderr are unaffected.
    EXPECT_TRUE(eventually([&f] { return ownAssertions(f).empty(); }));
    const auto result = run.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST(RunSettings, ReadsTheFloorAndTheOverride) {
    TempDir state;
    // With no settings file the floor is absent and the override equals the flag passed in.
    EXPECT_EQ(RunSettings::read(state.path(), false), (RunSettings{std::nullopt, false}));
    EXPECT_EQ(RunSettings::read(state.path(), true), (RunSettings{std::nullopt, true}));
    // Floors are clamped into 10 to 100, e.g. 5 becomes 10 and 250 or 2^64-1 becomes 100, while 0
    // and negatives mean no floor. A fractional floor with a string override, and a top-level
    // array, give the defaults; a passed override of true wins over a false setting.
    const std::vector<std::tuple<std::string, bool, RunSettings>> cases{
        {R"({"batteryFloor": 5})", false, {10, false}},
        {R"({"batteryFloor": 0})", false, {std::nullopt, false}},
        {R"({"batteryFloor": -20})", false, {std::nullopt, false}},
        {R"({"batteryFloor": 250})", false, {100, false}},
        {R"({"batteryFloor": 18446744073709551615})", false, {100, false}},
        {R"({"batteryFloor": 35, "overrideLowPower": true})", false, {35, true}},
        {R"({"batteryFloor": 35.5, "overrideLowPower": "yes"})", false, {std::nullopt, false}},
        {R"({"overrideLowPower": false})", true, {std::nullopt, true}},
        {R"([{"batteryFloor": 50}])", false, {std::nullopt, false}},
    };
    for (const auto& [text, requestOverride, expected] : cases) {
        writeFile(state / "settings.json", text);
        EXPECT_EQ(RunSettings::read(state.path(), requestOverride), expected) << text;
    }
    writeFile(state / "settings.json", "{\"batteryFloor\": ");
    // A truncated document throws instead of falling back to the defaults.
    EXPECT_ANY_THROW(RunSettings::read(state.path(), false));
}

TEST(RunSettings, TooDeeplyNestedSettingsFailToDecode) {
    TempDir state;
    // Each document from deepDocuments carries a shape name and text built with the depth argument
    // 50,000 around a valid settings object; every one must fail with JSONDecodeError rather than
    // yield settings.
    for (const auto& document : oculant::test::deepDocuments(50'000, R"({"batteryFloor": 35})")) {
        writeFile(state / "settings.json", document.text);
        EXPECT_THROW(RunSettings::read(state.path(), false), JSONDecodeError) << document.shape;
    }
}
