#include "OculantServices/ClosedLid/ClosedLidWatchdogSpawner.h"
#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "support/ScopedEnvironment.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

struct SpawnerFixture {
    TempDir folder;
    TempDir state;
    TempDir sim;
    ScopedEnvironment environment;
    ClosedLidWatchdogSpawner::Current current;
    ClosedLidWatchdogLaunch launch{4242, "/state/closed-lid-session.json",
                                   *UUID::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7")};

    SpawnerFixture() {
        environment.set("OCULANT_STATE_DIR", state.path().string());
        environment.set("OCULANT_SPAWN_PROBE", "not for the watchdog");
    }

    // A watchdog stand-in that writes, once per run, its arguments (one a line) and its
    // environment as it received them, then waits.
    std::filesystem::path probe() {
        const auto script = folder / "oculant";
        writeFile(script, "#!/bin/sh\nout=" + folder.path().string() +
                              "/$$\nprintf '%s\\n' \"$0\" \"$@\" > \"$out.arguments\"\n"
                              "/bin/cat /proc/$$/environ > \"$out.environ\"\n/bin/mv \"$out.arguments\" "
                              "\"$out.done\"\nexec /bin/sleep 30\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }

    std::string refusal(const std::filesystem::path& executable) {
        try {
            ClosedLidWatchdogSpawner::spawn(launch, executable, sim.path(), current);
        } catch (const WatchdogSpawnError& error) {
            return error.detail();
        }
        return "<spawned>";
    }

    bool started(pid_t pid) {
        return waitFor([&] { return std::filesystem::exists(folder / (std::to_string(pid) + ".done")); }, 30);
    }
};

bool gone(pid_t pid) {
    return waitFor([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }, 30);
}

} // namespace

TEST(ClosedLidWatchdogSpawner, RefusesWhatCannotRunAndSaysWhy) {
    SpawnerFixture f;
    writeFile(f.folder / "plain", "#!/bin/sh\n");
    writeFile(f.folder / "garbage", std::string("\x7f\x01garbage", 9));
    std::filesystem::permissions(f.folder / "garbage", std::filesystem::perms::owner_all);
    const std::string unavailable = "The crash-recovery watchdog isn't available in this copy of Oculant.";
    EXPECT_EQ(f.refusal(f.folder / "plain"), unavailable);
    EXPECT_EQ(f.refusal(f.folder / "missing"), unavailable);
    EXPECT_EQ(f.refusal(f.folder.path()), unavailable);
    EXPECT_EQ(f.refusal(f.folder / "garbage"), "Oculant couldn't start its crash-recovery watchdog " +
                                                   (f.folder / "garbage").string() +
                                                   ", so closed-lid can't be used. Reinstall Oculant, then try again.");
    EXPECT_FALSE(f.current.pid().has_value());
}

// The watchdog starts detached and clean: eight arguments, exactly OCULANT_SIM_ROOT in its
// environment, /dev/null on 0 to 2 and nothing else (not even a descriptor the application left
// inheritable), its own session. A second spawn ends the first; each is reaped once it exits.
TEST(ClosedLidWatchdogSpawner, StartsOneDetachedCleanWatchdogAtATime) {
    SpawnerFixture f;
    const auto executable = f.probe();
    FileDescriptor leaked(::open(executable.c_str(), O_RDONLY));
    ASSERT_TRUE(leaked.valid());

    const pid_t first = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), f.current);
    ASSERT_TRUE(f.started(first));
    EXPECT_EQ(f.current.pid(), first);
    EXPECT_EQ(readFile(f.folder / (std::to_string(first) + ".done")),
              executable.string() +
                  "\nclosed-lid-watchdog\n--pid\n4242\n--marker\n/state/closed-lid-session.json\n--generation\n"
                  "7C9E6679-7425-40DE-944B-E07FC1F90AE7\n");
    EXPECT_EQ(readFile(f.folder / (std::to_string(first) + ".environ")),
              "OCULANT_SIM_ROOT=" + f.sim.path().string() + std::string(1, '\0'));

    const auto proc = std::filesystem::path("/proc") / std::to_string(first);
    const auto stat = readFile(proc / "stat");
    std::istringstream words(stat.substr(stat.rfind(')') + 2));
    std::string state, ppid, group, session;
    words >> state >> ppid >> group >> session;
    EXPECT_EQ(session, std::to_string(first));

    const std::map<int, std::string> expected{{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}};
    std::map<int, std::string> descriptors;
    waitFor(
        [&] {
            descriptors.clear();
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(proc / "fd", error)) {
                const auto target = std::filesystem::read_symlink(entry.path(), error);
                if (!error)
                    descriptors[std::stoi(entry.path().filename().string())] = target.string();
            }
            return descriptors == expected;
        },
        10);
    EXPECT_EQ(descriptors, expected);

    const pid_t second = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), f.current);
    EXPECT_EQ(f.current.pid(), second);
    // The first was told to end and, once reaped, leaves the newer one named.
    EXPECT_TRUE(gone(first));
    EXPECT_EQ(f.current.pid(), second);
    ASSERT_TRUE(f.started(second));

    ::kill(second, SIGKILL);
    EXPECT_TRUE(gone(second));
    EXPECT_TRUE(waitFor([&] { return !f.current.pid().has_value(); }, 30));
}

// The session guard's launcher starts the watchdog with the launch it is given, and with its own
// timing when it has one.
TEST(ClosedLidWatchdogSpawner, TheLauncherAddsItsTiming) {
    const std::string launched =
        "\nclosed-lid-watchdog\n--pid\n4242\n--marker\n/state/closed-lid-session.json\n"
        "--generation\n7C9E6679-7425-40DE-944B-E07FC1F90AE7\n";
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        ClosedLidWatchdogSpawner::Timing timing;
        std::string extra;
    } cases[] = {
        {"usual timing", {}, ""},
        {"with a marker poll", {milliseconds(250), std::nullopt}, "--marker-poll-ms\n250\n"},
        {"with both", {milliseconds(250), milliseconds(3000)},
         "--marker-poll-ms\n250\n--heartbeat-timeout-ms\n3000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnerFixture f;
        const auto executable = f.probe();
        ClosedLidWatchdogSpawner::launcher(executable, f.sim.path(), f.current, c.timing)(f.launch);
        const auto pid = f.current.pid();
        ASSERT_TRUE(pid.has_value());
        ASSERT_TRUE(f.started(*pid));
        EXPECT_EQ(readFile(f.folder / (std::to_string(*pid) + ".done")),
                  executable.string() + launched + c.extra);
        ::kill(*pid, SIGKILL);
        EXPECT_TRUE(gone(*pid));
        EXPECT_TRUE(waitFor([&] { return !f.current.pid().has_value(); }, 30));
    }
}

// A killed watchdog whose session is on is followed by a new one with the same arguments; once
// the session has ended, one that ends is not.
TEST(ClosedLidWatchdogSpawner, StartsANewWatchdogWhenOneIsKilledDuringItsSession) {
    SpawnerFixture f;
    const auto executable = f.probe();
    const ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(f.state.path());
    f.launch.marker = store.file;
    store.write({f.launch.pid, 1'772'950'000'123'456, f.launch.generation, Date{800'000'000}});

    const pid_t first = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), f.current);
    ASSERT_TRUE(f.started(first));
    ::kill(first, SIGKILL);
    std::optional<std::int32_t> second;
    ASSERT_TRUE(waitFor(
        [&] {
            second = f.current.pid();
            return second && *second != first;
        },
        30));
    ASSERT_TRUE(f.started(*second));
    EXPECT_EQ(readFile(f.folder / (std::to_string(*second) + ".done")),
              readFile(f.folder / (std::to_string(first) + ".done")));

    store.clear(f.launch.generation);
    ::kill(*second, SIGKILL);
    EXPECT_TRUE(gone(*second));
    EXPECT_TRUE(waitFor([&] { return !f.current.pid().has_value(); }, 30));
}

// What follows a watchdog that ended: nothing once its session is over or something newer guards
// it; a successor at once when a signal ended it, until its session's watchdogs keep being killed
// (its own and three successors within the window); and the end of the session when one ended by
// itself while its session is on.
TEST(ClosedLidWatchdogSpawner, WhatFollowsAnEndedWatchdog) {
    using ClosedLidWatchdogSpawner::Ending;
    using ClosedLidWatchdogSpawner::Next;
    const UUID generation = *UUID::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    const ClosedLidWatchdogLaunch launch{4242, "/state/closed-lid-session.json", generation};
    const ClosedLidSessionMarker session{4242, 1'772'950'000'123'456, generation, Date{800'000'000}};
    ClosedLidSessionMarker replaced = session;
    replaced.generation = *UUID::parse("5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45");
    ClosedLidSessionMarker otherOwner = session;
    otherOwner.pid = 4343;
    ClosedLidSessionMarker noStartTime = session;
    noStartTime.processStartMicros = 0;

    struct Case {
        const char* name;
        std::optional<ClosedLidSessionMarker> marker;
        Ending ending; // newest, killed, earlier kills
        Next next;
    };
    const std::vector<Case> cases{
        {"killed while its session is on", session, {true, true, 0}, Next::successor},
        {"the session ended", std::nullopt, {true, true, 0}, Next::nothing},
        {"a new session replaced the marker", replaced, {true, true, 0}, Next::nothing},
        {"the marker names another process", otherOwner, {true, true, 0}, Next::nothing},
        {"the marker has no start time", noStartTime, {true, true, 0}, Next::nothing},
        {"a newer watchdog was started", session, {false, true, 0}, Next::nothing},
        {"the second successor killed", session, {true, true, 2}, Next::successor},
        {"the third successor killed", session, {true, true, 3}, Next::giveUp},
        {"killed after many others", session, {true, true, 10}, Next::giveUp},
        {"a newer one guards it after many kills", session, {false, true, 10}, Next::nothing},
        {"ended by itself while its session is on", session, {true, false, 0}, Next::giveUp},
        {"ended by itself once the session was over", std::nullopt, {true, false, 0}, Next::nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClosedLidWatchdogSpawner::next(launch, c.marker, c.ending), c.next);
    }
}

// Killed watchdogs are replaced at once, with no stretch without one; kills spread wider than the
// window never end the session, but a fourth within it does. When a watchdog ends by itself, or
// its successor cannot be started, the launch's handler hears that none can run.
TEST(ClosedLidWatchdogSpawner, ReplacesKilledWatchdogsAtOnceAndSaysWhenNoneCanRun) {
    std::atomic<double> clock{1000};
    SpawnerFixture f;
    ClosedLidWatchdogSpawner::Current current([&] { return clock.load(); });
    const auto executable = f.probe();
    const ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(f.state.path());
    f.launch.marker = store.file;
    store.write({f.launch.pid, 1'772'950'000'123'456, f.launch.generation, Date{800'000'000}});
    std::atomic<int> unguarded{0};
    const ClosedLidWatchdogSpawner::Unguarded tell = [&](const ClosedLidWatchdogLaunch& launch) {
        EXPECT_EQ(launch, f.launch);
        ++unguarded;
    };
    // Kills the running watchdog; the newest one afterwards, once that one is gone.
    const auto kill = [&](pid_t pid) {
        EXPECT_TRUE(f.started(pid));
        ::kill(pid, SIGKILL);
        std::optional<std::int32_t> after;
        EXPECT_TRUE(waitFor(
            [&] {
                after = current.pid();
                return after != pid && !std::filesystem::exists("/proc/" + std::to_string(pid));
            },
            30));
        return after;
    };

    pid_t running = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), current, tell);
    // 1. Killed every 30 s: each kill is followed by a successor at once, and the kills never
    // crowd the window.
    for (int killed = 1; killed <= 6; ++killed) {
        SCOPED_TRACE(killed);
        const auto next = kill(running);
        ASSERT_TRUE(next.has_value()) << "no successor";
        running = *next;
        clock = clock + 30;
    }
    // 2. Killed four times within a minute: three successors, then the session ends.
    clock = clock + 60;
    for (int killed = 1; killed <= 3; ++killed) {
        SCOPED_TRACE(killed);
        const auto next = kill(running);
        ASSERT_TRUE(next.has_value()) << "no successor";
        running = *next;
        clock = clock + 1;
    }
    EXPECT_EQ(unguarded.load(), 0);
    EXPECT_FALSE(kill(running).has_value()) << "no fourth successor";
    EXPECT_TRUE(waitFor([&] { return unguarded.load() == 1; }, 30));

    // 3. The next successor cannot be started: the bundle's tool has gone.
    running = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), current, tell);
    ASSERT_TRUE(f.started(running));
    std::filesystem::remove(executable);
    EXPECT_FALSE(kill(running).has_value());
    EXPECT_TRUE(waitFor([&] { return unguarded.load() == 2; }, 30));

    // 4. A watchdog that ends by itself while its session is on could not do its work.
    const auto quitter = f.folder / "quitter";
    writeFile(quitter, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(quitter, std::filesystem::perms::owner_all);
    const pid_t quit = ClosedLidWatchdogSpawner::spawn(f.launch, quitter, f.sim.path(), current, tell);
    EXPECT_TRUE(gone(quit));
    EXPECT_TRUE(waitFor([&] { return unguarded.load() == 3; }, 30));
    EXPECT_FALSE(current.pid().has_value());
}

// A watchdog that replaces a stopped one carries the session's losses on, the stop among them:
// one stop and three kills within a minute end the session, as four kills do.
TEST(ClosedLidWatchdogSpawner, AReplacementOfAStoppedWatchdogCarriesTheLosses) {
    std::atomic<double> clock{1000};
    SpawnerFixture f;
    ClosedLidWatchdogSpawner::Current current([&] { return clock.load(); });
    const auto executable = f.probe();
    const ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(f.state.path());
    f.launch.marker = store.file;
    store.write({f.launch.pid, 1'772'950'000'123'456, f.launch.generation, Date{800'000'000}});
    std::atomic<int> unguarded{0};
    const ClosedLidWatchdogSpawner::Unguarded tell = [&](const ClosedLidWatchdogLaunch&) { ++unguarded; };
    const auto kill = [&](pid_t pid) {
        EXPECT_TRUE(f.started(pid));
        ::kill(pid, SIGKILL);
        std::optional<std::int32_t> after;
        EXPECT_TRUE(waitFor(
            [&] {
                after = current.pid();
                return after != pid && !std::filesystem::exists("/proc/" + std::to_string(pid));
            },
            30));
        return after;
    };

    const pid_t stopped = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), current, tell);
    ASSERT_TRUE(f.started(stopped));
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
    ASSERT_TRUE(waitFor([&] { return !current.answering(); }, 30));
    // The guard finds it answering nothing and starts another for the session.
    pid_t running = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), current, tell);
    EXPECT_TRUE(gone(stopped)) << "the stopped one was ended";
    for (int killed = 1; killed <= 2; ++killed) {
        SCOPED_TRACE(killed);
        clock = clock + 1;
        const auto next = kill(running);
        ASSERT_TRUE(next.has_value()) << "no successor";
        running = *next;
    }
    EXPECT_EQ(unguarded.load(), 0);
    clock = clock + 1;
    EXPECT_FALSE(kill(running).has_value()) << "the fourth loss has no successor";
    EXPECT_TRUE(waitFor([&] { return unguarded.load() == 1; }, 30));

    // A chain of stops alone ends the same way: past the tolerated losses none is started.
    running = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), current, tell);
    for (int lost = 1; lost <= ClosedLidWatchdogSpawner::killsTolerated; ++lost) {
        SCOPED_TRACE(lost);
        ASSERT_TRUE(f.started(running));
        ASSERT_EQ(::kill(running, SIGSTOP), 0);
        ASSERT_TRUE(waitFor([&] { return !current.answering(); }, 30));
        running = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), current, tell);
    }
    ASSERT_TRUE(f.started(running));
    ASSERT_EQ(::kill(running, SIGSTOP), 0);
    ASSERT_TRUE(waitFor([&] { return !current.answering(); }, 30));
    EXPECT_THROW((void)ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), current, tell),
                 WatchdogSpawnError);
    ::kill(running, SIGKILL);
}

// Losses count per session. After three watchdogs of a session are killed within a minute, its
// session ends while its last watchdog still runs (it looks at the marker only every so often).
// A watchdog for a new session then starts a count of its own: a kill of it is followed by a
// successor. One for the same session, its marker written again under a new generation, carries
// the three on, and its kill ends the session.
TEST(ClosedLidWatchdogSpawner, LossesOfAnEndedSessionDoNotCountAgainstTheNext) {
    const auto session = *UUID::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    const struct {
        const char* name;
        UUID nextSession;
        bool successor;
    } cases[] = {
        {"a new session", *UUID::parse("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"), true},
        {"the same session guarded again", session, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<double> clock{1000};
        SpawnerFixture f;
        ClosedLidWatchdogSpawner::Current current([&] { return clock.load(); });
        const auto executable = f.probe();
        const ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(f.state.path());
        f.launch.marker = store.file;
        f.launch.session = session;
        store.write({f.launch.pid, 1'772'950'000'123'456, f.launch.generation, Date{800'000'000}});
        std::atomic<int> unguarded{0};
        const ClosedLidWatchdogSpawner::Unguarded tell = [&](const ClosedLidWatchdogLaunch&) { ++unguarded; };
        const auto kill = [&](pid_t pid) {
            EXPECT_TRUE(f.started(pid));
            ::kill(pid, SIGKILL);
            std::optional<std::int32_t> after;
            EXPECT_TRUE(waitFor(
                [&] {
                    after = current.pid();
                    return after != pid && !std::filesystem::exists("/proc/" + std::to_string(pid));
                },
                30));
            return after;
        };

        // 1. Three watchdogs of the session killed within a minute, each followed by another.
        pid_t running = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), current, tell);
        for (int killed = 1; killed <= ClosedLidWatchdogSpawner::killsTolerated; ++killed) {
            SCOPED_TRACE(killed);
            clock = clock + 1;
            const auto next = kill(running);
            ASSERT_TRUE(next.has_value()) << "no successor";
            running = *next;
        }
        ASSERT_TRUE(f.started(running));

        // 2. The marker is written anew (the old session ended and a new one began, or the same
        // session's marker was written again) while the last watchdog still runs.
        ClosedLidWatchdogLaunch next = f.launch;
        next.generation = *UUID::parse("5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45");
        next.session = c.nextSession;
        store.write({next.pid, 1'772'950'000'123'456, next.generation, Date{800'000'100}});
        clock = clock + 1;
        const pid_t first = ClosedLidWatchdogSpawner::spawn(next, executable, f.sim.path(), current, tell);
        EXPECT_TRUE(gone(running)) << "the previous watchdog was ended";

        // 3. Its watchdog killed.
        clock = clock + 1;
        const auto after = kill(first);
        EXPECT_EQ(after.has_value(), c.successor);
        if (c.successor) {
            EXPECT_EQ(unguarded.load(), 0);
            // The session ends: its last watchdog is followed by none.
            store.clear(next.generation);
            ::kill(*after, SIGKILL);
            EXPECT_TRUE(gone(*after));
            EXPECT_TRUE(waitFor([&] { return !current.pid().has_value(); }, 30));
        } else {
            EXPECT_TRUE(waitFor([&] { return unguarded.load() == 1; }, 30));
        }
    }
}
