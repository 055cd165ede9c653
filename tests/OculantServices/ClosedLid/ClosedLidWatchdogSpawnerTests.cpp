#include "OculantServices/ClosedLid/ClosedLidWatchdogSpawner.h"
#include "OculantCore/ClosedLid/ClosedLidMarkerStore.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "support/ScopedEnvironment.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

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

// A watchdog that ended is followed by a new one only while its session is on, and only when
// nothing newer guards it; a successor that could not even run is not followed again.
TEST(ClosedLidWatchdogSpawner, FollowsAnEndedWatchdogOnlyWhileItsSessionIsOn) {
    using ClosedLidWatchdogSpawner::Ending;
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
        Ending ending;
        bool follows;
    };
    const std::vector<Case> cases{
        {"killed while its session is on", session, {true, false, 0.2}, true},
        {"the session ended", std::nullopt, {true, false, 30}, false},
        {"a new session replaced the marker", replaced, {true, false, 30}, false},
        {"the marker names another process", otherOwner, {true, false, 30}, false},
        {"the marker has no start time", noStartTime, {true, false, 30}, false},
        {"a newer watchdog was started", session, {false, false, 30}, false},
        {"a successor that ran", session, {true, true, 30}, true},
        {"a successor that could not run", session, {true, true, 0.2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClosedLidWatchdogSpawner::needsSuccessor(launch, c.marker, c.ending), c.follows);
    }
}
