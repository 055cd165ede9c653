#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"
#include "OculantCore/History/SessionRecord.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "e2e/Scratch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <iomanip>
#include <optional>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// `oculant on --lid` against the application in an initialised simulated Mac. The application
// is this test's child; orphans of it (the watchdog, once the application is killed) become
// children of this test too, which reaps them. Its watchdogs look at the session marker every
// 100 ms instead of every 10 seconds, and its closed-lid service ticks every 100 ms instead of
// every second, so that a lost marker or a revert is found soon. `extra` adds to the variables.
struct ClosedLidRoad : Scratch {
    std::unique_ptr<Subprocess> app;

    explicit ClosedLidRoad(bool rule, const Variables& extra = {}) : Scratch(withFastClosedLid(extra)) {
        // A state folder named elsewhere has its own control socket.
        if (const auto named = extra.find("OCULANT_STATE_DIR"); named != extra.end() && named->second)
            endpoint = SocketEndpoint{standardizedPath(*named->second)};
        EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        EXPECT_EQ(runProcess(simulatorProgram(), {"init", sim.path().string()}, environment).exitStatus, 0);
        if (rule) {
            EXPECT_EQ(runProcess(simulatorProgram(), {"sudo-rule", "install"}, environment).exitStatus, 0);
        }
        app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, environment);
        EXPECT_TRUE(waitFor([&] { return status().has_value(); }, 30)) << app->standardError();
    }
    static Variables withFastClosedLid(Variables variables) {
        variables.emplace("OCULANT_WATCHDOG_POLL_MS", "100");
        variables.emplace("OCULANT_CLOSED_LID_TICK_MS", "100");
        return variables;
    }

    ~ClosedLidRoad() {
        app.reset();
        endWatchdogsOf(marker());
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, environment, 60);
    }

    std::filesystem::path marker() const { return state / "closed-lid-session.json"; }

    // Both values of the simulated sleep setting ("true": sleep is off).
    std::pair<std::string, std::string> sleepSetting() const {
        const auto facts = parseJSON(readFile(sim / "facts" / "sleep-setting.json"));
        const auto& setting = facts.at("SleepDisabled");
        return {setting.at("effective").dump(), setting.at("stored").dump()};
    }

    // The watchdog guarding this state directory's marker, found by its command line.
    std::optional<pid_t> watchdog() const {
        return watchdogOf(marker());
    }

    // A stand-in pmset of this simulated Mac that still runs.
    std::optional<pid_t> pmset() const {
        return runningWith({std::string("stand-in") + '\0' + "pmset" + '\0', sim.path().string()});
    }

    static std::optional<int> reap(pid_t pid) {
        std::optional<int> result;
        waitFor(
            [&] {
                int status = 0;
                const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
                if (reaped == -1 && errno == ECHILD)
                    return true; // not a child of this process: its parent reaps it
                if (reaped != pid)
                    return false;
                result = status;
                return true;
            },
            60);
        return result;
    }

    std::vector<SessionRecord> sessions() const {
        std::vector<SessionRecord> records;
        std::istringstream lines(readFile(state / "history.jsonl"));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                records.push_back(SessionRecord::fromJSON(parseJSON(line)));
        return records;
    }
};

const std::pair<std::string, std::string> sleepOff{"true", "true"};
const std::pair<std::string, std::string> sleepOn{"false", "false"};

// Kills the application and checks that the given watchdog then ends cleanly, having turned
// sleep back on and removed the session's marker.
void expectTheWatchdogRestoresSleepOnceTheAppIsKilled(ClosedLidRoad& road, pid_t watchdog) {
    road.app->signal(SIGKILL);
    ASSERT_TRUE(road.app->wait(30).has_value());
    const auto status = ClosedLidRoad::reap(watchdog);
    ASSERT_TRUE(status.has_value()) << "the watchdog did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(road.sleepSetting(), sleepOn);
    EXPECT_FALSE(std::filesystem::exists(road.marker()));
}

// The watchdog that follows the given one, once the application has started it.
std::optional<pid_t> watchdogAfter(const ClosedLidRoad& road, pid_t previous) {
    std::optional<pid_t> next;
    const bool started = waitFor(
        [&] {
            next = road.watchdog();
            return next && *next != previous;
        },
        30);
    return started ? next : std::nullopt;
}

// Kills the given watchdog and each one that replaces it, `count` times in a row, and gives the
// last replacement; none when one was not replaced.
std::optional<pid_t> watchdogAfterKilling(const ClosedLidRoad& road, pid_t watchdog, int count) {
    std::optional<pid_t> current = watchdog;
    for (int killed = 1; killed <= count && current; ++killed) {
        if (::kill(*current, SIGKILL) != 0) {
            ADD_FAILURE() << "watchdog " << killed << " could not be killed";
            return std::nullopt;
        }
        current = watchdogAfter(road, *current);
        if (!current)
            ADD_FAILURE() << "no new watchdog after " << killed << " killed";
    }
    return current;
}

// Removes the state folder as a user's `rm -rf` does, again while the application, which repairs
// its session files as soon as it sees them gone, writes in it meanwhile ("Directory not empty").
void removeStateFolder(const ClosedLidRoad& road) {
    std::error_code busy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::filesystem::remove_all(road.state.path(), busy) != static_cast<std::uintmax_t>(-1))
            return;
        busy.clear();
    }
    std::filesystem::remove_all(road.state.path()); // the failure that kept on, thrown
}

} // namespace

TEST(ClosedLidEndToEnd, OnWithLidTurnsSleepOffUntilOff) {
    ClosedLidRoad road(true);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    ASSERT_EQ(on.standardOutput.size(), 37u) << on.standardOutput;
    EXPECT_TRUE(UUID::parse(on.standardOutput.substr(0, 36)).has_value());
    EXPECT_EQ(road.sleepSetting(), sleepOff);
    EXPECT_TRUE(std::filesystem::exists(road.marker()));
    const auto watchdog = road.watchdog();
    ASSERT_TRUE(watchdog.has_value());

    const auto status = road.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0);
    EXPECT_NE(status.standardOutput.find("\nClosed-lid armed.\n"), std::string::npos) << status.standardOutput;
    const auto json = road.oculant({"status", "--json"});
    ASSERT_EQ(json.exitStatus, 0);
    const auto decoded = WireJSON::decode<ControlResponse>(json.standardOutput);
    ASSERT_TRUE(decoded.helper.has_value());
    EXPECT_EQ(decoded.helper->phase, HelperPhase::on);

    const auto off = road.oculant({"off"});
    EXPECT_EQ(off.exitStatus, 0) << off.standardError;
    EXPECT_EQ(road.sleepSetting(), sleepOn);
    EXPECT_FALSE(std::filesystem::exists(road.marker()));
    // The watchdog finds the session over at its next look at the marker and ends; the
    // application reaps it.
    EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists("/proc/" + std::to_string(*watchdog)); }, 60));
}

TEST(ClosedLidEndToEnd, TheWatchdogRestoresSleepWhenTheApplicationIsKilled) {
    ClosedLidRoad road(true);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    const auto watchdog = road.watchdog();
    ASSERT_TRUE(watchdog.has_value());

    expectTheWatchdogRestoresSleepOnceTheAppIsKilled(road, *watchdog);
}

// The application notices that its watchdog was killed and starts another for the session,
// which restores sleep once the application is killed too.
TEST(ClosedLidEndToEnd, AKilledWatchdogIsFollowedByOneThatStillRestoresSleep) {
    ClosedLidRoad road(true);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    const auto first = road.watchdog();
    ASSERT_TRUE(first.has_value());

    ASSERT_EQ(::kill(*first, SIGKILL), 0);
    const std::optional<pid_t> second = watchdogAfter(road, *first);
    ASSERT_TRUE(second.has_value()) << "no new watchdog";
    EXPECT_EQ(road.sleepSetting(), sleepOff);
    EXPECT_TRUE(std::filesystem::exists(road.marker()));

    expectTheWatchdogRestoresSleepOnceTheAppIsKilled(road, *second);
}

// Watchdogs killed one after another, each at once, keep being replaced at once, and the last
// one still restores sleep when the application is killed.
TEST(ClosedLidEndToEnd, WatchdogsKilledOneAfterAnotherKeepBeingReplaced) {
    ClosedLidRoad road(true);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    const auto first = road.watchdog();
    ASSERT_TRUE(first.has_value());
    const std::optional<pid_t> current = watchdogAfterKilling(road, *first, 3);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(road.sleepSetting(), sleepOff);
    const auto status = road.oculant({"status"});
    EXPECT_NE(status.standardOutput.find("\nClosed-lid armed.\n"), std::string::npos) << status.standardOutput;

    expectTheWatchdogRestoresSleepOnceTheAppIsKilled(road, *current);
}

// Watchdogs killed again and again: each is replaced at once, until a fourth dies within a
// minute; then closed lid ends with sleep on, and says why.
TEST(ClosedLidEndToEnd, WatchdogsKilledOverAndOverEndClosedLid) {
    ClosedLidRoad road(true);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    const auto first = road.watchdog();
    ASSERT_TRUE(first.has_value());
    const std::optional<pid_t> current = watchdogAfterKilling(road, *first, 3);
    ASSERT_TRUE(current.has_value());
    ASSERT_EQ(::kill(*current, SIGKILL), 0);

    const std::string lost(description(ClosedLidStopReason::watchdogUnavailable));
    std::optional<ControlResponse> decoded;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto json = road.oculant({"status", "--json"});
            if (json.exitStatus != 0)
                return false;
            decoded = WireJSON::decode<ControlResponse>(json.standardOutput);
            return decoded->helper && decoded->helper->stopReason == ClosedLidStopReason::watchdogUnavailable;
        },
        30));
    EXPECT_EQ(decoded->helper->phase, HelperPhase::off);
    EXPECT_EQ(road.sleepSetting(), sleepOn);
    EXPECT_FALSE(std::filesystem::exists(road.marker()));
    const auto status = road.oculant({"status"});
    EXPECT_EQ(status.standardOutput.find("Closed-lid armed."), std::string::npos) << status.standardOutput;
    EXPECT_NE(status.standardOutput.find(lost), std::string::npos) << status.standardOutput;
}

// The session's marker removed (alone or with the whole state folder) or overwritten while
// closed lid is on: the application writes it again and starts a new watchdog for it, which
// still restores sleep when the application is killed.
TEST(ClosedLidEndToEnd, ALostMarkerIsWrittenAgainWithANewWatchdog) {
    const struct {
        const char* name;
        std::function<void(const ClosedLidRoad&)> lose;
    } cases[] = {
        {"marker removed", [](const ClosedLidRoad& road) { std::filesystem::remove(road.marker()); }},
        {"state folder removed", [](const ClosedLidRoad& road) { removeStateFolder(road); }},
        {"marker overwritten", [](const ClosedLidRoad& road) { writeFile(road.marker(), "garbage{"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClosedLidRoad road(true);
        const auto on = road.oculant({"on", "--for", "1h", "--lid"});
        ASSERT_EQ(on.exitStatus, 0) << on.standardError;
        const auto first = road.watchdog();
        ASSERT_TRUE(first.has_value());
        const auto marker = ClosedLidMarkerStore::atFile(road.marker());
        const UUID generation = marker.read()->generation;

        c.lose(road);
        std::optional<pid_t> second;
        ASSERT_TRUE(waitFor(
            [&] {
                second = road.watchdog();
                const auto again = marker.read();
                return second && *second != *first && again && again->generation != generation;
            },
            30))
            << "no marker and watchdog again\n"
            << road.oculant({"status"}).standardOutput << "watchdog: " << second.value_or(0)
            << ", marker: " << std::filesystem::exists(road.marker()) << "\n"
            << road.app->standardError();
        EXPECT_EQ(road.sleepSetting(), sleepOff);
        const auto status = road.oculant({"status"});
        EXPECT_NE(status.standardOutput.find("\nClosed-lid armed.\n"), std::string::npos) << status.standardOutput;

        expectTheWatchdogRestoresSleepOnceTheAppIsKilled(road, *second);
    }
}

// The marker overwritten and the watchdog killed while the application cannot answer, which is
// then killed: sleep is still off. Started again, the application knows the damaged marker
// beside its heartbeat for its own session: it turns sleep back on and says closed lid was lost,
// not that another program turned sleep off.
TEST(ClosedLidEndToEnd, ADamagedMarkerLeftByACrashIsOculantsOwn) {
    ClosedLidRoad road(true);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    const auto watchdog = road.watchdog();
    ASSERT_TRUE(watchdog.has_value());
    ASSERT_EQ(::kill(road.app->pid(), SIGSTOP), 0);
    writeFile(road.marker(), "garbage{");
    ASSERT_EQ(::kill(*watchdog, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return !road.watchdog().has_value(); }, 30)) << "the watchdog stayed";
    road.app->signal(SIGKILL);
    ASSERT_TRUE(road.app->wait(30).has_value());
    ASSERT_TRUE(ClosedLidRoad::reap(*watchdog).has_value());
    ASSERT_EQ(road.sleepSetting(), sleepOff);

    road.app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, road.environment);
    ASSERT_TRUE(waitFor([&] { return road.sleepSetting() == sleepOn && !std::filesystem::exists(road.marker()); },
                        30))
        << road.app->standardError();
    const std::string lost = "Closed-lid stopped because the app disconnected. Enable it again to continue.";
    const auto status = road.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_NE(status.standardOutput.find("\n" + lost + "\n"), std::string::npos) << status.standardOutput;
    EXPECT_EQ(status.standardOutput.find("Another app"), std::string::npos) << status.standardOutput;
    const auto off = road.oculant({"off"});
    EXPECT_EQ(off.exitStatus, 0) << off.standardError;
    EXPECT_EQ(road.sleepSetting(), sleepOn);
}

// A pmset that changes only the live value: the enable is not confirmed, and sleep is back on
// before the session ends, so nothing is left that reads as another program's setting.
TEST(ClosedLidEndToEnd, AnUnconfirmedEnableLeavesSleepOnAndTheNextOneWorks) {
    ClosedLidRoad road(true);
    ASSERT_EQ(runProcess(simulatorProgram(), {"pmset", "stuck"}, road.environment).exitStatus, 0);
    const auto failed = road.oculant({"on", "--for", "1h", "--lid"});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(failed.standardError, "oculant: macOS didn't confirm the requested power setting.\n");
    EXPECT_EQ(road.sleepSetting(), sleepOn);
    EXPECT_FALSE(std::filesystem::exists(road.marker()));

    ASSERT_EQ(runProcess(simulatorProgram(), {"pmset", "normal"}, road.environment).exitStatus, 0);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    EXPECT_EQ(road.sleepSetting(), sleepOff);
    EXPECT_TRUE(std::filesystem::exists(road.marker()));
    const auto off = road.oculant({"off"});
    EXPECT_EQ(off.exitStatus, 0) << off.standardError;
    EXPECT_EQ(road.sleepSetting(), sleepOn);
    EXPECT_FALSE(std::filesystem::exists(road.marker()));
}

// The application is killed while closed lid is on; once the watchdog has restored sleep, the
// application is started again. Its hold runs on without closed lid, and `status` says so, with
// the service's real phase in its JSON.
TEST(ClosedLidEndToEnd, ARestartAfterAKillSaysClosedLidWasLost) {
    ClosedLidRoad road(true);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    const std::string id = on.standardOutput.substr(0, 36);
    const auto watchdog = road.watchdog();
    ASSERT_TRUE(watchdog.has_value());

    ASSERT_EQ(::kill(road.app->pid(), SIGKILL), 0);
    ASSERT_TRUE(road.app->wait(30).has_value());
    ASSERT_TRUE(ClosedLidRoad::reap(*watchdog).has_value()) << "the watchdog did not end";
    EXPECT_EQ(road.sleepSetting(), sleepOn);

    road.app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, road.environment);
    ASSERT_TRUE(waitFor([&] { return road.status().has_value(); }, 30)) << road.app->standardError();

    const std::string lost = "Closed-lid stopped because the app disconnected. Enable it again to continue.";
    const auto status = road.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_EQ(status.standardOutput.rfind(id, 0), 0u) << status.standardOutput;
    EXPECT_EQ(status.standardOutput.find("Closed-lid armed."), std::string::npos) << status.standardOutput;
    EXPECT_NE(status.standardOutput.find("\n" + lost + "\n"), std::string::npos) << status.standardOutput;

    // The restarted application reads the service's state once, without a request of its own.
    std::optional<ControlResponse> decoded;
    ASSERT_TRUE(waitFor(
        [&] {
            const auto json = road.oculant({"status", "--json"});
            if (json.exitStatus != 0)
                return false;
            decoded = WireJSON::decode<ControlResponse>(json.standardOutput);
            return decoded->helper.has_value() && decoded->helper->phase != HelperPhase::starting &&
                   decoded->helper->phase != HelperPhase::disabling;
        },
        30));
    EXPECT_EQ(decoded->helper->phase, HelperPhase::off);
    EXPECT_TRUE(decoded->helper->ready);
    EXPECT_FALSE(decoded->helper->enabled);
    EXPECT_EQ(decoded->message, lost);
    ASSERT_TRUE(decoded->snapshot.has_value());
    ASSERT_EQ(decoded->snapshot->holds.size(), 1u);
    EXPECT_EQ(decoded->snapshot->holds[0].id.string(), id);
    EXPECT_FALSE(decoded->snapshot->holds[0].wantsClosedLid());

    // Closed lid on again for a hold: nothing is said of the loss any more.
    const auto again = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(again.exitStatus, 0) << again.standardError;
    const auto armed = road.oculant({"status"});
    EXPECT_NE(armed.standardOutput.find("\nClosed-lid armed.\n"), std::string::npos) << armed.standardOutput;
    EXPECT_EQ(armed.standardOutput.find(lost), std::string::npos) << armed.standardOutput;
    EXPECT_EQ(road.oculant({"off"}).exitStatus, 0);
    EXPECT_EQ(road.sleepSetting(), sleepOn);
}

// The application dies while its command that turns sleep off still runs (the stand-in pmset
// kills it, waits a second, then applies): the watchdog does not call the session over until
// that command has ended and sleep is on again after it, and a restarted application finds sleep
// on and says that closed lid stopped with the application.
TEST(ClosedLidEndToEnd, ACrashDuringTheEnableLeavesSleepOn) {
    ClosedLidRoad road(true);
    ASSERT_EQ(runProcess(simulatorProgram(), {"pmset", "crash-caller", "1000"}, road.environment).exitStatus, 0);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    EXPECT_NE(on.exitStatus, 0) << on.standardOutput;
    const auto ended = road.app->wait(30);
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGKILL) << *ended;
    ASSERT_EQ(runProcess(simulatorProgram(), {"pmset", "normal"}, road.environment).exitStatus, 0);

    // Everything the application left has run its course: the command and the watchdog.
    const auto watchdog = road.watchdog();
    ASSERT_TRUE(waitFor([&] { return !road.pmset() && !road.watchdog(); }, 60)) << "still running";
    if (watchdog) {
        const auto status = ClosedLidRoad::reap(*watchdog);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
    EXPECT_EQ(road.sleepSetting(), sleepOn);
    EXPECT_FALSE(std::filesystem::exists(road.marker()));

    road.app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, road.environment);
    ASSERT_TRUE(waitFor([&] { return road.status().has_value(); }, 30)) << road.app->standardError();
    const auto status = road.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_EQ(status.standardOutput.find("Closed-lid armed."), std::string::npos) << status.standardOutput;
    const std::string lost = "Closed-lid stopped because the app disconnected. Enable it again to continue.";
    EXPECT_NE(status.standardOutput.find("\n" + lost + "\n"), std::string::npos) << status.standardOutput;
    // The hold the command made runs on without closed lid; nothing says sleep is off.
    const auto json = road.oculant({"status", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.standardError;
    const auto decoded = WireJSON::decode<ControlResponse>(json.standardOutput);
    ASSERT_TRUE(decoded.snapshot.has_value());
    for (const auto& hold : decoded.snapshot->holds)
        EXPECT_FALSE(hold.wantsClosedLid());
    EXPECT_FALSE(decoded.helper.has_value() && decoded.helper->enabled) << json.standardOutput;
    EXPECT_EQ(road.sleepSetting(), sleepOn);
}

TEST(ClosedLidEndToEnd, WithoutTheRuleTheHoldEndsWithAHelperFailure) {
    ClosedLidRoad road(false);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    EXPECT_EQ(on.exitStatus, 1);
    EXPECT_EQ(on.standardError, "oculant: Closed-lid permission isn't available. Set it up again to continue.\n");
    EXPECT_TRUE(on.standardOutput.empty());
    EXPECT_EQ(road.sleepSetting(), sleepOn);
    EXPECT_FALSE(road.watchdog().has_value());
    const auto records = road.sessions();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].endReason, HoldEndReason::helperFailure);
}

namespace {

const std::string stillOff = "Sleep is still off: Oculant couldn't restore normal sleep.";

ProcessResult simulate(const ClosedLidRoad& road, const std::vector<std::string>& arguments) {
    return runProcess(simulatorProgram(), arguments, road.environment);
}

std::optional<ControlResponse> statusJSON(const ClosedLidRoad& road) {
    const auto json = road.oculant({"status", "--json"});
    if (json.exitStatus != 0)
        return std::nullopt;
    return WireJSON::decode<ControlResponse>(json.standardOutput);
}

// Closed lid on, then the watchdog and the application killed before either could turn sleep
// back on (the application stopped first, so that it starts no new watchdog), the sudo rule
// removed and the application started again: its start-up restore of the killed run's session
// fails, and sleep stays off.
void leaveAFailedStartUpRestore(ClosedLidRoad& road) {
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    const auto watchdog = road.watchdog();
    ASSERT_TRUE(watchdog.has_value());
    ASSERT_EQ(::kill(road.app->pid(), SIGSTOP), 0);
    ASSERT_EQ(::kill(*watchdog, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return !road.watchdog().has_value(); }, 30));
    road.app->signal(SIGKILL);
    ASSERT_TRUE(road.app->wait(30).has_value());
    ASSERT_EQ(simulate(road, {"sudo-rule", "remove"}).exitStatus, 0);
    ASSERT_EQ(road.sleepSetting(), sleepOff);

    road.app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, road.environment);
    ASSERT_TRUE(waitFor(
        [&] {
            const auto decoded = statusJSON(road);
            return decoded && decoded->sleepRestore.has_value();
        },
        30))
        << road.app->standardError();
    EXPECT_EQ(road.sleepSetting(), sleepOff);
    EXPECT_TRUE(std::filesystem::exists(road.marker()));
}

} // namespace

// `off` cannot turn sleep back on: `status` says so with the way out, in text and JSON, for as
// long as the retries fail, and says nothing once one of them works.
TEST(ClosedLidEndToEnd, StatusSaysSleepIsStillOffWhileItCannotBeRestored) {
    ClosedLidRoad road(true);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    ASSERT_EQ(simulate(road, {"pmset", "fail", "1", "pmset: broken"}).exitStatus, 0);
    const auto off = road.oculant({"off"});
    EXPECT_EQ(off.exitStatus, 1) << off.standardOutput;
    EXPECT_EQ(road.sleepSetting(), sleepOff);

    const auto status = road.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_EQ(status.standardOutput.find("Sleeping normally."), std::string::npos) << status.standardOutput;
    EXPECT_EQ(status.standardOutput.rfind(stillOff, 0), 0u) << status.standardOutput;
    EXPECT_NE(status.standardOutput.find("Oculant keeps trying"), std::string::npos) << status.standardOutput;
    const auto decoded = statusJSON(road);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_TRUE(decoded->sleepRestore.has_value());
    // `off` paused automation too.
    EXPECT_EQ(status.standardOutput, *decoded->sleepRestore + " Automation paused.\n");
    ASSERT_TRUE(decoded->helper.has_value());
    EXPECT_EQ(decoded->helper->readback, (ClosedLidReadback{true, true}));

    ASSERT_EQ(simulate(road, {"pmset", "normal"}).exitStatus, 0);
    EXPECT_TRUE(waitFor(
        [&] { return road.oculant({"status"}).standardOutput == "Sleeping normally. Automation paused.\n"; }, 30));
    EXPECT_EQ(road.sleepSetting(), sleepOn);
    const auto restored = statusJSON(road);
    ASSERT_TRUE(restored.has_value());
    EXPECT_FALSE(restored->sleepRestore.has_value());
}

// The start-up restore of a killed run fails without the sudo rule: `status` says sleep is still
// off and names the permission's set-up; once that set-up has restored sleep, the very next
// answer says so.
TEST(ClosedLidEndToEnd, AFailedStartUpRestoreIsToldUntilThePermissionIsBack) {
    ClosedLidRoad road(true);
    leaveAFailedStartUpRestore(road);
    if (HasFatalFailure())
        return;
    const auto status = road.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_NE(status.standardOutput.find("\n" + stillOff + " Closed-lid permission isn't available."),
              std::string::npos)
        << status.standardOutput;
    EXPECT_NE(status.standardOutput.find("run oculant lid-permission install"), std::string::npos)
        << status.standardOutput;

    const auto install = road.oculant({"lid-permission", "install"});
    ASSERT_EQ(install.exitStatus, 0) << install.standardError;
    EXPECT_EQ(road.sleepSetting(), sleepOn);
    EXPECT_FALSE(std::filesystem::exists(road.marker()));
    const auto decoded = statusJSON(road);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->sleepRestore.has_value()) << *decoded->sleepRestore;
    ASSERT_TRUE(decoded->helper.has_value());
    EXPECT_EQ(decoded->helper->phase, HelperPhase::off);
    EXPECT_EQ(decoded->helper->readback, (ClosedLidReadback{false, false}));
    EXPECT_EQ(road.oculant({"status"}).standardOutput.find(stillOff), std::string::npos);
}

// After the failed start-up restore sleep is turned back on by hand: the first quit request is
// carried out, and the killed run's marker goes.
TEST(ClosedLidEndToEnd, QuitGoesOnceSleepReadsOnAfterAFailedStartUpRestore) {
    ClosedLidRoad road(true);
    leaveAFailedStartUpRestore(road);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(simulate(road, {"sleep-disabled", "false"}).exitStatus, 0);
    // The quit request comes once the application has read sleep on.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto decoded = statusJSON(road);
            return decoded && decoded->helper && decoded->helper->readback == ClosedLidReadback{false, false};
        },
        30));
    road.app->signal(SIGTERM);
    const auto exited = road.app->wait(30);
    ASSERT_TRUE(exited.has_value()) << "the first quit request was refused: " << road.app->standardError();
    EXPECT_TRUE(WIFEXITED(*exited) && WEXITSTATUS(*exited) == 0) << *exited;
    EXPECT_FALSE(std::filesystem::exists(road.marker()));
    EXPECT_EQ(road.sleepSetting(), sleepOn);
}

// After the failed start-up restore sleep is turned back on by hand and the sudo rule comes back
// from outside the application: a new closed-lid hold is armed, and `status` does not say that
// sleep is still off.
TEST(ClosedLidEndToEnd, AHoldAfterSleepWasTurnedOnByHandIsNotToldAsSleepStillOff) {
    ClosedLidRoad road(true);
    leaveAFailedStartUpRestore(road);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(simulate(road, {"sleep-disabled", "false"}).exitStatus, 0);
    ASSERT_EQ(simulate(road, {"sudo-rule", "install"}).exitStatus, 0);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(on.exitStatus, 0) << on.standardError;
    EXPECT_EQ(road.sleepSetting(), sleepOff);

    const auto status = road.oculant({"status"});
    EXPECT_NE(status.standardOutput.find("\nClosed-lid armed.\n"), std::string::npos) << status.standardOutput;
    EXPECT_EQ(status.standardOutput.find(stillOff), std::string::npos) << status.standardOutput;
    const auto decoded = statusJSON(road);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->sleepRestore.has_value()) << *decoded->sleepRestore;
    EXPECT_EQ(road.oculant({"off"}).exitStatus, 0);
    EXPECT_EQ(road.sleepSetting(), sleepOn);
}

// Sleep another program turned off: the refusal says so, as the Closed Lid page does, and sleep
// is left as that program set it.
TEST(ClosedLidEndToEnd, AnEnableAgainstAnotherProgramsSettingSaysWhoTurnedSleepOff) {
    ClosedLidRoad road(true);
    // Once the closed-lid service has started (its start turns sleep on), the other program
    // turns sleep off.
    const auto first = road.oculant({"on", "--for", "1h", "--lid"});
    ASSERT_EQ(first.exitStatus, 0) << first.standardError;
    const auto released = road.oculant({"release", "--id", first.standardOutput.substr(0, 36)});
    ASSERT_EQ(released.exitStatus, 0) << released.standardError;
    // The service may still be finishing the release's power operation ("The helper is finishing
    // a power operation."): the other program comes once it is ready.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto decoded = statusJSON(road);
            return decoded && decoded->helper && decoded->helper->ready;
        },
        30));
    ASSERT_EQ(simulate(road, {"sleep-disabled", "true"}).exitStatus, 0);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    EXPECT_EQ(on.exitStatus, 1);
    EXPECT_EQ(on.standardError,
              "oculant: Another app has turned off sleep. Oculant left it alone because it didn't start it.\n");
    EXPECT_EQ(road.sleepSetting(), sleepOff);
    EXPECT_FALSE(std::filesystem::exists(road.marker()));
    // Not Oculant's doing: nothing to restore.
    EXPECT_EQ(road.oculant({"status"}).standardOutput.find(stillOff), std::string::npos);
}

// With the session lock held elsewhere the enable waits for it once, answers that closed lid is
// busy, and leaves the service ready again (nothing changed, so nothing is waited for again).
// The application waits half a second for the lock instead of five.
TEST(ClosedLidEndToEnd, AHeldSessionLockIsAnsweredAfterOneWait) {
    ClosedLidRoad road(true, {{"OCULANT_CLOSED_LID_LOCK_MS", "500"}});
    const auto held = ClosedLidMarkerStore::inDirectory(road.state.path()).acquireLock();
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    EXPECT_EQ(on.exitStatus, 1);
    EXPECT_EQ(on.standardError, "oculant: Closed-lid state is busy. Try again.\n");
    const auto decoded = statusJSON(road);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_TRUE(decoded->helper.has_value());
    EXPECT_EQ(decoded->helper->phase, HelperPhase::off);
    EXPECT_TRUE(decoded->helper->ready);
    EXPECT_EQ(road.sleepSetting(), sleepOn);
}

// Without a tray there is no menu to enable closed lid from: the battery refusal names the page.
TEST(ClosedLidEndToEnd, OnBatteryWithoutATrayTheRefusalNamesTheClosedLidPage) {
    ClosedLidRoad road(true);
    ASSERT_EQ(simulate(road, {"battery", "80"}).exitStatus, 0);
    ASSERT_EQ(simulate(road, {"power", "battery"}).exitStatus, 0);
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    EXPECT_EQ(on.exitStatus, 1);
    EXPECT_EQ(on.standardError,
              "oculant: Enable closed-lid once on the Closed Lid page in Settings to review the battery warning.\n");
    EXPECT_EQ(road.sleepSetting(), sleepOn);
}

namespace {

// Closed lid on for a hold labelled X; the watchdog that guards it.
std::optional<pid_t> armedWithLabel(ClosedLidRoad& road) {
    const auto on = road.oculant({"on", "--for", "1h", "--lid", "--label", "X"});
    EXPECT_EQ(on.exitStatus, 0) << on.standardError;
    EXPECT_EQ(road.sleepSetting(), sleepOff);
    return road.watchdog();
}

// Entries of the state folder whose names start with `prefix`.
int entriesStartingWith(const ClosedLidRoad& road, const std::string& prefix) {
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(road.state.path()))
        found += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
    return found;
}

} // namespace

// A folder or a link where the session lock was is no one's lock: `off` replaces it with a lock
// file and turns sleep back on (what stood there kept beside it), and so does the watchdog once
// the application is killed.
TEST(ClosedLidEndToEnd, ALockPathThatIsNoLockFileIsReplacedByOne) {
    const struct {
        const char* name;
        std::function<void(const ClosedLidRoad&)> damage;
        int setAside;
    } cases[] = {
        {"a folder",
         [](const ClosedLidRoad& road) {
             std::filesystem::create_directories(road.state / "closed-lid-session.lock" / "inside");
         },
         1},
        {"a link", [](const ClosedLidRoad& road) {
             std::filesystem::create_symlink(road.sim / "elsewhere", road.state / "closed-lid-session.lock");
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("off");
            ClosedLidRoad road(true);
            ASSERT_TRUE(armedWithLabel(road).has_value());
            std::filesystem::remove(road.state / "closed-lid-session.lock");
            c.damage(road);
            const auto off = road.oculant({"off", "--label", "X"});
            EXPECT_EQ(off.exitStatus, 0) << off.standardError;
            EXPECT_EQ(road.sleepSetting(), sleepOn);
            EXPECT_FALSE(std::filesystem::exists(road.marker()));
            EXPECT_TRUE(std::filesystem::is_regular_file(
                std::filesystem::symlink_status(road.state / "closed-lid-session.lock")));
            EXPECT_EQ(entriesStartingWith(road, "closed-lid-session.lock.set-aside-"), c.setAside);
        }
        {
            SCOPED_TRACE("the application killed");
            ClosedLidRoad road(true);
            const auto watchdog = armedWithLabel(road);
            ASSERT_TRUE(watchdog.has_value());
            std::filesystem::remove(road.state / "closed-lid-session.lock");
            c.damage(road);
            expectTheWatchdogRestoresSleepOnceTheAppIsKilled(road, *watchdog);
        }
    }
}

// What the watchdog sets aside when it reverts for a killed application (a folder where the
// session lock goes) is told by the application's next run: in its log and by `oculant status`,
// naming where it went.
TEST(ClosedLidEndToEnd, WhatTheWatchdogSetAsideIsToldByTheNextRun) {
    ClosedLidRoad road(true, {{"OCULANT_LOG", "info"}});
    const auto watchdog = armedWithLabel(road);
    ASSERT_TRUE(watchdog.has_value());
    const auto lock = road.state / "closed-lid-session.lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directories(lock / "inside");
    expectTheWatchdogRestoresSleepOnceTheAppIsKilled(road, *watchdog);

    // Where the folder went: beside the lock file, or in the recovery folder.
    std::vector<std::filesystem::path> moved;
    for (const auto& folder : {road.state.path(), road.state / "recovery"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path() != lock &&
                entry.path().filename().string().starts_with("closed-lid-session.lock"))
                moved.push_back(entry.path());
    }
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(moved[0] / "inside"));

    road.app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{},
                                            road.environment);
    ASSERT_TRUE(waitFor([&] { return road.status().has_value(); }, 30)) << road.app->standardError();
    const auto status = road.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_NE(status.standardOutput.find(moved[0].string()), std::string::npos) << status.standardOutput;
    EXPECT_NE(status.standardOutput.find(lock.string() + " "), std::string::npos) << status.standardOutput;
    EXPECT_TRUE(
        waitFor([&] { return road.app->standardError().find(moved[0].string()) != std::string::npos; }, 10))
        << road.app->standardError();
    EXPECT_FALSE(std::filesystem::exists(road.state / "closed-lid-set-asides.jsonl")) << "told once";
}

// The state folder's own path is never moved or replaced. A file where it was, or a link to a
// folder on a disk that went away, ends closed lid with sleep back on, saying so in words that
// name the path; what stands there is left as it was. Once the linked folder is back, a new start
// finds everything in it (the plain hold too).
TEST(ClosedLidEndToEnd, WhatStandsAtTheStateFolderItselfIsNeverReplaced) {
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link to a folder whose disk went away" : "a file where the folder was");
        TempDir disk;
        std::filesystem::create_directories(disk / "vol/Oculant");
        const auto link = disk / "state";
        std::filesystem::create_symlink(disk / "vol/Oculant", link);
        ClosedLidRoad::Variables extra;
        if (linked)
            extra.emplace("OCULANT_STATE_DIR", link.string());
        ClosedLidRoad road(true, extra);
        const std::filesystem::path folder = linked ? link : road.state.path();
        ASSERT_TRUE(waitFor([&] { return road.oculant({"status"}).exitStatus == 0; }, 30));
        const auto plain = road.oculant({"on", "--for", "2h", "--label", "plain"});
        ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
        const auto on = road.oculant({"on", "--for", "1h", "--lid", "--label", "X"});
        ASSERT_EQ(on.exitStatus, 0) << on.standardError;
        ASSERT_EQ(road.sleepSetting(), sleepOff);

        if (linked) {
            std::filesystem::rename(disk / "vol", disk / "vol-away");
        } else {
            removeStateFolder(road);
            writeFile(folder, "keep");
            std::filesystem::permissions(folder, std::filesystem::perms(0644));
        }
        EXPECT_TRUE(waitFor([&] { return road.sleepSetting() == sleepOn; }, 30)) << "closed lid went on";
        std::string said;
        EXPECT_TRUE(waitFor(
            [&] {
                said = road.oculant({"status"}).standardOutput;
                return said.find(linked ? "isn’t there" : "a file stands there") != std::string::npos;
            },
            10))
            << said;
        EXPECT_EQ(said.find("Closed-lid armed."), std::string::npos) << said;
        if (linked) {
            EXPECT_NE(said.find((disk / "vol/Oculant").string()), std::string::npos) << said;
            EXPECT_TRUE(std::filesystem::is_symlink(link));
            std::filesystem::rename(disk / "vol-away", disk / "vol");
            EXPECT_TRUE(std::filesystem::is_symlink(link));
            EXPECT_TRUE(std::filesystem::exists(disk / "vol/Oculant/holds.json"));
            // Started again on the folder that came back: the plain hold is there.
            road.app->signal(SIGKILL);
            ASSERT_TRUE(road.app->wait(30).has_value());
            road.app =
                std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, road.environment);
            std::string status;
            EXPECT_TRUE(waitFor(
                [&] {
                    status = road.oculant({"status"}).standardOutput;
                    return status.find("plain") != std::string::npos;
                },
                30))
                << status;
        } else {
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder)));
            EXPECT_EQ(readFile(folder), "keep");
            EXPECT_EQ(test::modeOf(folder), 0644u) << "the mode of a file Oculant did not make changed";
            std::filesystem::remove(folder);
        }
        endWatchdogsOf(folder / "closed-lid-session.json");
    }
}

// The marker (or the whole state folder) removed at the moment the application is killed: the
// watchdog knows its session from its start and turns sleep back on all the same.
TEST(ClosedLidEndToEnd, AMarkerRemovedAsTheApplicationDiesStillHasSleepTurnedOn) {
    const struct {
        const char* name;
        std::function<void(const ClosedLidRoad&)> remove;
    } cases[] = {
        {"marker", [](const ClosedLidRoad& road) { std::filesystem::remove(road.marker()); }},
        {"state folder", [](const ClosedLidRoad& road) { removeStateFolder(road); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClosedLidRoad road(true);
        const auto watchdog = armedWithLabel(road);
        ASSERT_TRUE(watchdog.has_value());
        c.remove(road);
        road.app->signal(SIGKILL);
        ASSERT_TRUE(road.app->wait(30).has_value());
        const auto status = ClosedLidRoad::reap(*watchdog);
        ASSERT_TRUE(status.has_value()) << "the watchdog did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        // On a loaded machine the application may have written the marker again, with a new
        // watchdog, before it was killed: that one turns sleep on, a moment later.
        EXPECT_TRUE(waitFor([&] { return road.sleepSetting() == sleepOn; }, 30));
    }
}

// The watchdog killed and the marker removed while the application does not answer, which is
// then killed: sleep is still off. Started again, the application knows its own heartbeat with
// sleep off for its session: it turns sleep back on and says closed lid was lost, and a new
// closed-lid hold is not refused as another program's setting.
TEST(ClosedLidEndToEnd, ARestartTakesItsOwnHeartbeatWithSleepOffForItsSession) {
    ClosedLidRoad road(true);
    const auto watchdog = armedWithLabel(road);
    ASSERT_TRUE(watchdog.has_value());
    ASSERT_EQ(::kill(road.app->pid(), SIGSTOP), 0);
    ASSERT_EQ(::kill(*watchdog, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return !road.watchdog().has_value(); }, 30));
    std::filesystem::remove(road.marker());
    road.app->signal(SIGKILL);
    ASSERT_TRUE(road.app->wait(30).has_value());
    ASSERT_EQ(road.sleepSetting(), sleepOff);

    road.app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, road.environment);
    ASSERT_TRUE(waitFor([&] { return road.sleepSetting() == sleepOn; }, 30)) << road.app->standardError();
    const std::string lost = "Closed-lid stopped because the app disconnected. Enable it again to continue.";
    const auto status = road.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 0) << status.standardError;
    EXPECT_NE(status.standardOutput.find("\n" + lost + "\n"), std::string::npos) << status.standardOutput;
    const auto on = road.oculant({"on", "--for", "1h", "--lid"});
    EXPECT_EQ(on.exitStatus, 0) << on.standardError;
    EXPECT_EQ(road.oculant({"off"}).exitStatus, 0);
    EXPECT_EQ(road.sleepSetting(), sleepOn);
}

// A folder where a session file goes, found during the session or before an enable, is set
// aside and the file written: closed lid goes on, guarded, and is not stopped a moment after
// answering; `status` says what was moved where.
TEST(ClosedLidEndToEnd, AFolderWhereASessionFileGoesIsSetAside) {
    const struct {
        const char* name;
        const char* file;
        bool beforeEnable;
    } cases[] = {
        {"heartbeat during the session", "closed-lid-heartbeat", false},
        {"heartbeat before the enable", "closed-lid-heartbeat", true},
        {"marker before the enable", "closed-lid-session.json", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClosedLidRoad road(true);
        const auto path = road.state / c.file;
        if (c.beforeEnable) {
            std::filesystem::create_directories(path / "inside");
            ASSERT_TRUE(armedWithLabel(road).has_value());
        } else {
            ASSERT_TRUE(armedWithLabel(road).has_value());
            // The folder is made beside and moved into place whole once the heartbeat is removed.
            const auto made = road.state / (std::string(c.file) + ".made");
            std::filesystem::create_directories(made / "inside");
            ASSERT_TRUE(waitFor(
                [&] {
                    std::filesystem::remove(path);
                    return ::rename(made.c_str(), path.c_str()) == 0;
                },
                10));
        }
        EXPECT_TRUE(waitFor(
            [&] {
                return std::filesystem::is_regular_file(std::filesystem::symlink_status(path)) &&
                       entriesStartingWith(road, std::string(c.file) + ".set-aside-") == 1;
            },
            10));
        std::string status;
        EXPECT_TRUE(waitFor(
            [&] {
                status = road.oculant({"status"}).standardOutput;
                return status.find(path.string() + ".set-aside-") != std::string::npos;
            },
            10))
            << status;
        EXPECT_NE(status.find("\nClosed-lid armed.\n"), std::string::npos) << status;
        EXPECT_EQ(road.sleepSetting(), sleepOff);
        const auto decoded = statusJSON(road);
        ASSERT_TRUE(decoded && decoded->helper);
        EXPECT_FALSE(decoded->helper->stopReason.has_value());
        const auto watchdog = road.watchdog();
        ASSERT_TRUE(watchdog.has_value());
        expectTheWatchdogRestoresSleepOnceTheAppIsKilled(road, *watchdog);
    }
}

// A watchdog stopped by a signal answers nothing: the application replaces it as it replaces a
// killed one, and the new one restores sleep once the application is killed.
TEST(ClosedLidEndToEnd, AStoppedWatchdogIsReplaced) {
    ClosedLidRoad road(true);
    const auto first = armedWithLabel(road);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(::kill(*first, SIGSTOP), 0);
    const std::optional<pid_t> second = watchdogAfter(road, *first);
    ASSERT_TRUE(second.has_value()) << "no new watchdog";
    EXPECT_TRUE(waitFor([&] { return isZombie(*first); }, 30)) << "the stopped watchdog stayed";
    EXPECT_EQ(road.sleepSetting(), sleepOff);

    expectTheWatchdogRestoresSleepOnceTheAppIsKilled(road, *second);
}

// Three watchdogs of a session killed, `off`, and a fresh `on --lid` while the ended session's
// last watchdog has yet to see it end (at the usual pace it looks at the marker every 10 s): the
// new session has its own allowance of losses. Three of its watchdogs killed are each replaced,
// closed lid stays armed with sleep off, and the last one still restores sleep.
TEST(ClosedLidEndToEnd, ANewSessionHasItsOwnAllowanceOfKilledWatchdogs) {
    ClosedLidRoad road(true, {{"OCULANT_WATCHDOG_POLL_MS", std::nullopt}});
    const auto first = armedWithLabel(road);
    ASSERT_TRUE(first.has_value());
    const std::optional<pid_t> last = watchdogAfterKilling(road, *first, 3);
    ASSERT_TRUE(last.has_value());
    const auto off = road.oculant({"off", "--label", "X"});
    ASSERT_EQ(off.exitStatus, 0) << off.standardError;
    EXPECT_EQ(road.sleepSetting(), sleepOn);
    ASSERT_TRUE(std::filesystem::exists("/proc/" + std::to_string(*last)) && !isZombie(*last))
        << "the ended session's watchdog should still run";

    ASSERT_TRUE(armedWithLabel(road).has_value());
    // The new session's watchdog, by the generation its marker has.
    const auto session = ClosedLidMarkerStore::atFile(road.marker()).read();
    ASSERT_TRUE(session.has_value());
    std::optional<pid_t> fresh;
    ASSERT_TRUE(waitFor(
        [&] {
            fresh = runningWith({std::string("closed-lid-watchdog") + '\0', session->generation.string()});
            return fresh.has_value();
        },
        30));
    // The ended session's watchdog was told to end by the new one.
    EXPECT_TRUE(waitFor(
        [&] { return !std::filesystem::exists("/proc/" + std::to_string(*last)) || isZombie(*last); }, 30));
    const std::optional<pid_t> current = watchdogAfterKilling(road, *fresh, 3);
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(road.sleepSetting(), sleepOff);
    const auto decoded = statusJSON(road);
    ASSERT_TRUE(decoded && decoded->helper);
    EXPECT_EQ(decoded->helper->phase, HelperPhase::on);
    EXPECT_FALSE(decoded->helper->stopReason.has_value());

    expectTheWatchdogRestoresSleepOnceTheAppIsKilled(road, *current);
}

// The application and its watchdog killed together while closed lid is on: `status` cannot reach
// Oculant, and says that sleep may still be off and that starting Oculant turns it back on.
TEST(ClosedLidEndToEnd, StatusWithoutTheApplicationSaysSleepMayStillBeOff) {
    ClosedLidRoad road(true);
    const auto watchdog = armedWithLabel(road);
    ASSERT_TRUE(watchdog.has_value());
    ASSERT_EQ(::kill(road.app->pid(), SIGSTOP), 0);
    ASSERT_EQ(::kill(*watchdog, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return !road.watchdog().has_value(); }, 30));
    road.app->signal(SIGKILL);
    ASSERT_TRUE(road.app->wait(30).has_value());
    ASSERT_EQ(road.sleepSetting(), sleepOff);

    const std::string mayBeOff =
        "Sleep may still be off: closed-lid was on when Oculant stopped. Start Oculant to turn sleep back on.";
    const auto status = road.oculant({"status"});
    EXPECT_EQ(status.exitStatus, 1);
    EXPECT_NE(status.standardError.find("Start the app first"), std::string::npos) << status.standardError;
    EXPECT_NE(status.standardError.find("\noculant: " + mayBeOff + "\n"), std::string::npos) << status.standardError;

    // Once sleep reads on, nothing is said of it.
    ASSERT_EQ(simulate(road, {"sleep-disabled", "false"}).exitStatus, 0);
    EXPECT_EQ(road.oculant({"status"}).standardError.find(mayBeOff), std::string::npos);
}

namespace {

// The process that holds the flock on `file` (in the system's lock table), if any.
std::optional<pid_t> lockHolder(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    std::ostringstream name;
    name << std::hex << std::setfill('0') << std::setw(2) << major(info.st_dev) << ':' << std::setw(2)
         << minor(info.st_dev) << ':' << std::dec << info.st_ino;
    std::istringstream locks(readFile("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, locked;
        if ((fields >> number >> kind >> mode >> access >> pid >> locked) && kind == "FLOCK" && locked == name.str())
            return std::stoi(pid);
    }
    return std::nullopt;
}

} // namespace

// One copy runs whatever becomes of its state folder's files. After app.lock, or the whole
// folder, is removed under a running copy with a closed-lid session, a plain start and a link
// start each find that copy and end; the link is carried out by it, the copy takes its lock
// again, and `off` ends its session: sleep is back on.
TEST(ClosedLidEndToEnd, OneCopyRunsWhateverBecomesOfItsLockFileOrStateFolder) {
    using Path = std::filesystem::path;
    const struct {
        const char* name;
        std::function<std::vector<std::string>(const Path& state)> rm;
    } cases[] = {
        {"app.lock removed", [](const Path& state) { return std::vector<std::string>{(state / "app.lock").string()}; }},
        {"state folder removed", [](const Path& state) { return std::vector<std::string>{"-rf", state.string()}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClosedLidRoad road(true);
        const pid_t first = road.app->pid();
        const auto on = road.oculant({"on", "--for", "1h", "--lid", "--label", "first"});
        ASSERT_EQ(on.exitStatus, 0) << on.standardError;
        ASSERT_EQ(road.sleepSetting(), sleepOff);
        ASSERT_EQ(lockHolder(road.state / "app.lock"), first);

        // As a user or a clean-up tool does it, with the removal's own program. The closed-lid
        // guard repairs its session files as soon as it sees them gone, so a removal of the
        // whole folder can meet a file it just wrote ("Directory not empty"); a second try then
        // finds the folder quiet.
        auto removed = runProcess("/bin/rm", c.rm(road.state.path()), road.environment);
        for (int attempt = 1; attempt < 3 && removed.exitStatus != 0; ++attempt)
            removed = runProcess("/bin/rm", c.rm(road.state.path()), road.environment);
        ASSERT_EQ(removed.exitStatus, 0) << removed.standardError;

        // At once: the new start asks the control socket and finds the first copy there.
        const auto plain = runProcess(bundleProgram("OculantApp"), {}, road.environment, 10);
        EXPECT_EQ(plain.exitStatus, 1) << plain.standardError;
        EXPECT_NE(plain.standardError.find("Oculant is already running for this state directory."), std::string::npos)
            << plain.standardError;
        const auto link = runProcess(bundleProgram("OculantApp"), {"oculant://awake?for=2h"}, road.environment, 10);
        EXPECT_EQ(link.exitStatus, 0) << link.standardError;
        EXPECT_TRUE(waitFor(
            [&] {
                const auto status = road.status();
                return status && status->appPID == first && status->snapshot &&
                       std::any_of(status->snapshot->holds.begin(), status->snapshot->holds.end(),
                                   [](const Hold& hold) { return hold.source == HoldSource::url; });
            },
            20))
            << road.app->standardError();

        // The first copy makes the lock file again and holds it; a start then is refused too.
        EXPECT_TRUE(waitFor([&] { return lockHolder(road.state / "app.lock") == first; }, 20))
            << road.app->standardError();
        EXPECT_EQ(test::modeOf(road.state.path()), 0700u);
        const auto later = runProcess(bundleProgram("OculantApp"), {}, road.environment, 10);
        EXPECT_EQ(later.exitStatus, 1) << later.standardError;

        // `off` reaches the first copy's closed-lid session.
        const auto off = road.oculant({"off"});
        EXPECT_EQ(off.exitStatus, 0) << off.standardError;
        EXPECT_EQ(road.sleepSetting(), sleepOn);
        const auto status = road.status();
        ASSERT_TRUE(status && status->snapshot);
        EXPECT_EQ(status->appPID, first);
        EXPECT_TRUE(status->snapshot->holds.empty());
    }
}

// However often app.lock is replaced by a folder while the application runs, every folder set
// aside is kept with what it holds, and every path `status` names as kept is there.
TEST(ClosedLidEndToEnd, EveryFolderSetAsideFromAppLockIsKept) {
    ClosedLidRoad road(false);
    const pid_t app = road.app->pid();
    const auto file = road.state / "app.lock";
    ASSERT_EQ(lockHolder(file), app);
    constexpr int rounds = 5;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        struct stat held {};
        ASSERT_EQ(::lstat(file.c_str(), &held), 0);
        // The folder arrives whole, note and all.
        const auto staging = road.state / ("staging-" + std::to_string(round));
        writeFile(staging / "note.txt", "word-" + std::to_string(round));
        std::filesystem::remove(file);
        std::filesystem::rename(staging, file);
        ASSERT_TRUE(waitFor(
            [&] {
                struct stat info {};
                return ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_ino != held.st_ino &&
                       lockHolder(file) == app;
            },
            20))
            << road.app->standardError();
    }
    std::set<std::string> notes;
    for (const auto& entry : std::filesystem::directory_iterator(road.state.path()))
        if (entry.path().filename().string().starts_with("app.lock.set-aside-"))
            notes.insert(readFile(entry.path() / "note.txt"));
    EXPECT_EQ(notes, (std::set<std::string>{"word-1", "word-2", "word-3", "word-4", "word-5"}));
    const std::string status = road.oculant({"status"}).standardOutput;
    const std::string prefix = file.string() + ".set-aside-";
    int named = 0;
    for (auto at = status.find(prefix); at != std::string::npos; at = status.find(prefix, at + 1)) {
        const auto end = status.find_first_of(" \n", at);
        std::string kept = status.substr(at, end == std::string::npos ? std::string::npos : end - at);
        ++named;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept))) << kept;
    }
    EXPECT_GT(named, 0) << status;
}

// An app.lock replaced by a folder or a link while the application runs is set aside and made
// again: the running copy holds its lock on the new file, `status` says what was moved where,
// and once it has quit the next start runs.
TEST(ClosedLidEndToEnd, AnAppLockReplacedWhileRunningIsSetAside) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& file, const ClosedLidRoad& road)> place;
    } cases[] = {
        {"a folder", [](const auto& file, const auto&) { std::filesystem::create_directories(file / "inside"); }},
        {"a link", [](const auto& file, const auto& road) { std::filesystem::create_symlink(road.sim / "elsewhere", file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClosedLidRoad road(false);
        const pid_t first = road.app->pid();
        const auto file = road.state / "app.lock";
        ASSERT_EQ(lockHolder(file), first);
        std::filesystem::remove(file);
        c.place(file, road);
        EXPECT_TRUE(waitFor(
            [&] {
                return std::filesystem::is_regular_file(std::filesystem::symlink_status(file)) &&
                       lockHolder(file) == first;
            },
            20))
            << road.app->standardError();
        EXPECT_FALSE(std::filesystem::exists(road.sim / "elsewhere"));
        EXPECT_EQ(entriesStartingWith(road, "app.lock.set-aside-"), 1);
        std::string status;
        EXPECT_TRUE(waitFor(
            [&] {
                status = road.oculant({"status"}).standardOutput;
                return status.find(file.string() + ".set-aside-") != std::string::npos;
            },
            10))
            << status;

        road.app->signal(SIGTERM);
        ASSERT_TRUE(road.app->wait(30).has_value());
        road.app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, road.environment);
        EXPECT_TRUE(waitFor([&] { return road.status().has_value(); }, 30)) << road.app->standardError();
        EXPECT_TRUE(waitFor([&] { return lockHolder(file) == road.app->pid(); }, 10));
    }
}
