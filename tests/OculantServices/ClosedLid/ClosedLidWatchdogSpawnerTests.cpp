#include "OculantServices/ClosedLid/ClosedLidWatchdogSpawner.h"
#include "OculantCore/ClosedLid/ClosedLidMarkerStore.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "support/ScopedEnvironment.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <mutex>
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
    EXPECT_EQ(f.refusal(f.folder / "garbage"), "Couldn't start the crash-recovery watchdog (8).");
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
// marker poll when it has one.
TEST(ClosedLidWatchdogSpawner, TheLauncherAddsItsMarkerPoll) {
    const std::string launched =
        "\nclosed-lid-watchdog\n--pid\n4242\n--marker\n/state/closed-lid-session.json\n"
        "--generation\n7C9E6679-7425-40DE-944B-E07FC1F90AE7\n";
    const struct {
        const char* name;
        std::optional<std::chrono::milliseconds> poll;
        std::string extra;
    } cases[] = {
        {"without a marker poll", std::nullopt, ""},
        {"with a marker poll", std::chrono::milliseconds(250), "--marker-poll-ms\n250\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnerFixture f;
        const auto executable = f.probe();
        ClosedLidWatchdogSpawner::launcher(executable, f.sim.path(), f.current, c.poll)(f.launch);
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
// it; a successor when a signal ended it, at once the first time and after a growing pause while
// successors keep being killed (how long one lived says nothing of whether it could run); and
// the end of the session when one ended by itself while its session is on.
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

    const Next nothing{};
    const Next giveUp{Next::Kind::giveUp, 0, 0};
    const auto successor = [](double delay, int row) { return Next{Next::Kind::successor, delay, row}; };
    struct Case {
        const char* name;
        std::optional<ClosedLidSessionMarker> marker;
        Ending ending; // newest, killed, row, lifetime
        Next next;
    };
    const std::vector<Case> cases{
        {"killed while its session is on", session, {true, true, 0, 0.2}, successor(0, 1)},
        {"the session ended", std::nullopt, {true, true, 0, 30}, nothing},
        {"a new session replaced the marker", replaced, {true, true, 0, 30}, nothing},
        {"the marker names another process", otherOwner, {true, true, 0, 30}, nothing},
        {"the marker has no start time", noStartTime, {true, true, 0, 30}, nothing},
        {"a newer watchdog was started", session, {false, true, 0, 30}, nothing},
        {"a successor killed after a while", session, {true, true, 1, 30}, successor(1, 2)},
        {"a successor killed at once", session, {true, true, 1, 0.2}, successor(1, 2)},
        {"the fifth successor killed", session, {true, true, 5, 0.2}, successor(16, 6)},
        {"the tenth successor killed", session, {true, true, 10, 0.2}, successor(30, 11)},
        {"killed after a settled run", session, {true, true, 10, 60}, successor(0, 1)},
        {"ended by itself while its session is on", session, {true, false, 0, 30}, giveUp},
        {"a successor that ended by itself at once", session, {true, false, 1, 0.2}, giveUp},
        {"ended by itself once the session was over", std::nullopt, {true, false, 0, 30}, nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClosedLidWatchdogSpawner::next(launch, c.marker, c.ending), c.next);
    }

    const std::vector<std::pair<int, double>> delays{{-1, 0}, {0, 0},  {1, 1},   {2, 2},   {3, 4},
                                                     {6, 30}, {7, 30}, {1 << 30, 30}};
    for (const auto& [row, delay] : delays)
        EXPECT_EQ(ClosedLidWatchdogSpawner::successorDelay(row), delay) << row;
}

namespace {

// The spawner's pauses in virtual time: each scheduled start waits here until the test runs it.
struct ManualSchedule {
    std::mutex mutex;
    std::vector<std::pair<double, std::function<void()>>> pending;

    ClosedLidWatchdogSpawner::Schedule schedule() {
        return [this](double seconds, std::function<void()> work) {
            std::lock_guard lock(mutex);
            pending.emplace_back(seconds, std::move(work));
        };
    }
    // Waits for the next scheduled start and returns its pause, running it.
    std::optional<double> runNext() {
        std::pair<double, std::function<void()>> next;
        if (!waitFor(
                [&] {
                    std::lock_guard lock(mutex);
                    if (pending.empty())
                        return false;
                    next = std::move(pending.front());
                    pending.erase(pending.begin());
                    return true;
                },
                30))
            return std::nullopt;
        next.second();
        return next.first;
    }
};

} // namespace

// Watchdogs killed one after another keep being replaced, after growing pauses; when a watchdog
// ends by itself, or its successor cannot be started, the launch's handler hears that none can
// run.
TEST(ClosedLidWatchdogSpawner, KeepsReplacingKilledWatchdogsAndSaysWhenNoneCanRun) {
    ManualSchedule pauses;
    SpawnerFixture f;
    ClosedLidWatchdogSpawner::Current current(pauses.schedule());
    const auto executable = f.probe();
    const ClosedLidMarkerStore store = ClosedLidMarkerStore::inDirectory(f.state.path());
    f.launch.marker = store.file;
    store.write({f.launch.pid, 1'772'950'000'123'456, f.launch.generation, Date{800'000'000}});
    std::atomic<int> unguarded{0};
    const ClosedLidWatchdogSpawner::Unguarded tell = [&](const ClosedLidWatchdogLaunch& launch) {
        EXPECT_EQ(launch, f.launch);
        ++unguarded;
    };

    pid_t previous = ClosedLidWatchdogSpawner::spawn(f.launch, executable, f.sim.path(), current, tell);
    for (const double pause : {0.0, 1.0, 2.0, 4.0}) {
        SCOPED_TRACE(pause);
        ASSERT_TRUE(f.started(previous));
        ::kill(previous, SIGKILL);
        EXPECT_EQ(pauses.runNext(), pause);
        const auto next = current.pid();
        ASSERT_TRUE(next.has_value());
        EXPECT_NE(*next, previous);
        previous = *next;
    }

    // The next successor cannot be started: the bundle's tool has gone.
    ASSERT_TRUE(f.started(previous));
    ::kill(previous, SIGKILL);
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(pauses.mutex);
        return !pauses.pending.empty();
    }, 30));
    std::filesystem::remove(executable);
    EXPECT_EQ(pauses.runNext(), 8.0);
    EXPECT_EQ(unguarded.load(), 1);
    EXPECT_FALSE(current.pid().has_value());

    // A watchdog that ends by itself while its session is on could not do its work.
    const auto quitter = f.folder / "quitter";
    writeFile(quitter, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(quitter, std::filesystem::perms::owner_all);
    const pid_t quit = ClosedLidWatchdogSpawner::spawn(f.launch, quitter, f.sim.path(), current, tell);
    EXPECT_TRUE(gone(quit));
    EXPECT_TRUE(waitFor([&] { return unguarded.load() == 2; }, 30));
    std::lock_guard lock(pauses.mutex);
    EXPECT_TRUE(pauses.pending.empty()) << "nothing follows it";
}
