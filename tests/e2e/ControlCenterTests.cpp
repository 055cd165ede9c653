/*
 * End-to-end tests of the control that reports whether the application keeps the machine awake.
 * Each test builds a ControlCenter scratch world and runs the application, the `oculant` tool and
 * the control as subprocesses. The control is read once through its `value` command, or
 * continuously through a `watch` subprocess whose whole output is compared line by line. The
 * application's published record is read, or written by hand, through AwakeControlStateStore.
 * SIGSTOP, SIGKILL and SIGTERM stand for a hung, a crashed and a quitting application.
 */
#include "OculantCore/ControlCenter/AwakeControlStateStore.h"
#include "e2e/Scratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// The control's exact output lines; tests compare whole lines, so every byte of these strings
// matters.
const std::string on = R"({"awake":true,"paused":false,"text":"On"})";
const std::string off = R"({"awake":false,"paused":false,"text":"Off"})";
const std::string paused = R"({"awake":false,"paused":true,"text":"Paused"})";

// The application, the tool and the control in fresh state and simulated-Mac folders; the
// application group's container lies in the simulated Mac.
struct ControlCenter : Scratch {
    ControlCenter() : Scratch(Variables{{"OCULANT_LOG", "error"}}) {
        // The simulated Mac must exist before any program runs. A failed init is only recorded, so
        // the fixture is still built.
        EXPECT_EQ(runProcess(simulatorProgram(), {"init", sim.path().string()}, environment).exitStatus, 0);
    }

    static std::filesystem::path controls() {
        // The control binary sits in the PlugIns folder beside the bundle's MacOS folder, found
        // from the parent of OCULANT_TEST_BUNDLE_MACOS.
        return std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS).parent_path() / "PlugIns" / "oculant-controls";
    }
    std::filesystem::path directory() const {
        return sim.path() / "group-containers" / std::string(AwakeControlStateStore::appGroup) / "direct";
    }
    std::filesystem::path file() const { return directory() / AwakeControlStateStore::fileName; }

    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, environment, 20);
    }
    // The control's value line, without its newline.
    std::string value() const {
        auto result = runProcess(controls(), {"value"}, environment);
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        // Only one trailing newline is stripped, so output ending in two newlines keeps one and
        // fails any comparison.
        if (!result.standardOutput.empty() && result.standardOutput.back() == '\n')
            result.standardOutput.pop_back();
        return result.standardOutput;
    }
    bool valueBecomes(const std::string& expected) const {
        return waitFor([&] { return value() == expected; }, 20);
    }

    std::unique_ptr<Subprocess> startApplication() const {
        auto app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{}, environment);
        // The application counts as started once status() answers. A failed wait is recorded, but
        // the subprocess is still returned to the caller.
        EXPECT_TRUE(waitFor([&] { return status().has_value(); }, 20)) << app->standardError();
        return app;
    }

    // Starts a renewable hold of an hour (`oculant hold`); its id.
    std::optional<std::string> lease() const {
        const auto held = oculant({"hold", "--ttl", "1h"});
        EXPECT_EQ(held.exitStatus, 0) << held.standardError;
        // A successful hold prints a 36-character id and a newline, 37 bytes in all. Output of any
        // other size yields no id.
        if (held.exitStatus != 0 || held.standardOutput.size() != 37)
            return std::nullopt;
        return held.standardOutput.substr(0, 36);
    }
    // Renews the hold to end `duration` from now; whether the tool did.
    bool renew(const std::string& id, const std::string& duration) const {
        const auto renewed = oculant({"hold", "--id", id, "--ttl", duration});
        EXPECT_EQ(renewed.exitStatus, 0) << renewed.standardError;
        return renewed.exitStatus == 0;
    }

    // Whether every thread of the process has come to a stop (a stop signal reaches the threads
    // one by one, after `kill` has returned).
    static bool stopped(pid_t pid) {
        const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            const std::string stat = readFile(task.path() / "stat");
            // The state letter sits two characters after the last ')', because the command name in
            // parentheses may itself contain ')'. For "7 (a) b) T 1", rfind finds the second ')',
            // and state + 2 is 'T'.
            const auto state = stat.rfind(')');
            if (state == std::string::npos || state + 2 >= stat.size() || stat[state + 2] != 'T')
                return false;
        }
        // If the task folder cannot be listed, for example because the process is gone, the error
        // makes the result false rather than vacuously true.
        return !error;
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    // Only lines ended by '\n' are kept, so a line the watch is still writing is left out. For
    // example, "a\nb" gives {"a"}.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Waits until a running watch has printed exactly these lines (a line too many fails the next
// comparison).
bool printed(const Subprocess& watch, const std::vector<std::string>& expected) {
    return waitFor([&] { return linesOf(watch.standardOutput()) == expected; }, 20);
}

bool endsCleanly(Subprocess& process, int signal) {
    process.signal(signal);
    const auto status = process.wait(20);
    // True only for a normal exit with status 0. Death by the signal, or no exit within the wait,
    // counts as failure.
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

} // namespace

TEST(ControlCenter, ControlFollowsTheApplicationsHolds) {
    ControlCenter c;
    Subprocess watch(ControlCenter::controls(), {"watch"}, c.environment);
    ASSERT_TRUE(printed(watch, {off})) << watch.standardError();

    // A timed hold that lasts through every check of it; a renewal then brings its end close.
    auto app = c.startApplication();
    const auto first = c.lease();
    ASSERT_TRUE(first.has_value());
    std::optional<AwakeControlState> record;
    // The lease is timed, so the record is awaited until it carries an expiry, not merely until it
    // exists.
    ASSERT_TRUE(waitFor(
        [&] {
            record = AwakeControlStateStore(c.directory()).read();
            return record && record->latestExpiry;
        },
        20));
    EXPECT_EQ(modeOf(c.file()), 0600u);
    EXPECT_EQ(record->appPID, app->pid());
    EXPECT_EQ(c.value(), on);
    ASSERT_TRUE(printed(watch, {off, on})) << watch.standardOutput();

    // The expiry passes, and the application publishes the end.
    ASSERT_TRUE(c.renew(*first, "0.5s"));
    EXPECT_TRUE(c.valueBecomes(off));
    ASSERT_TRUE(printed(watch, {off, on, off})) << watch.standardOutput();
    EXPECT_TRUE(waitFor(
        [&] {
            const auto ended = AwakeControlStateStore(c.directory()).read();
            return ended && !ended->latestExpiry && !ended->hasIndefiniteHold;
        },
        20));

    // Again, with the application unable to publish the end: the watch's own timer notices. The
    // application is stopped once its record names the near end, and before that end.
    const auto second = c.lease();
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(printed(watch, {off, on, off, on})) << watch.standardOutput();
    const Date renewed = Date::systemNow();
    ASSERT_TRUE(c.renew(*second, "1.5s"));
    std::optional<AwakeControlState> near;
    ASSERT_TRUE(waitFor(
        [&] {
            near = AwakeControlStateStore(c.directory()).read();
            // Under 60 seconds from the renewal tells the 1.5 s end apart from the hour-long one
            // the record held before the renewal.
            return near && near->latestExpiry && near->latestExpiry->since(renewed) < 60;
        },
        20));
    app->signal(SIGSTOP);
    // SIGSTOP reaches the threads one by one, so the test polls until every thread shows 'T'.
    ASSERT_TRUE(waitFor([&] { return ControlCenter::stopped(app->pid()); }, 20));
    // Had the stop come after the end passed, the application itself might have published it. The
    // watch's own timer would then go unshown.
    ASSERT_LT(Date::systemNow().since(*near->latestExpiry), 0) << "stopped only after the hold's end";
    EXPECT_TRUE(printed(watch, {off, on, off, on, off})) << watch.standardOutput();
    const auto unpublished = AwakeControlStateStore(c.directory()).read();
    // The record still names an expiry, so the final "off" line came from the watch's timer, not
    // from the application.
    EXPECT_TRUE(unpublished && unpublished->latestExpiry);
    EXPECT_EQ(c.value(), off);
    app->signal(SIGCONT);

    // Off ends every hold and pauses automation.
    ASSERT_EQ(c.oculant({"off"}).exitStatus, 0);
    EXPECT_TRUE(c.valueBecomes(paused));
    ASSERT_TRUE(printed(watch, {off, on, off, on, off, paused})) << watch.standardOutput();

    // Killed, the application leaves its record: paused still reads from it.
    app->signal(SIGKILL);
    ASSERT_TRUE(app->wait(20).has_value());
    EXPECT_EQ(c.value(), paused);
    EXPECT_TRUE(endsCleanly(watch, SIGTERM));
    // After SIGTERM the watch printed nothing further: its output is the same six lines.
    EXPECT_EQ(linesOf(watch.standardOutput()), (std::vector<std::string>{off, on, off, on, off, paused}));
}

TEST(ControlCenter, AnApplicationThatDiesTurnsTheControlOff) {
    ControlCenter c;
    auto app = c.startApplication();
    ASSERT_EQ(c.oculant({"on"}).exitStatus, 0);
    EXPECT_EQ(c.value(), on);
    Subprocess watch(ControlCenter::controls(), {"watch"}, c.environment);
    ASSERT_TRUE(printed(watch, {on})) << watch.standardError();

    app->signal(SIGKILL);
    ASSERT_TRUE(app->wait(20).has_value());
    EXPECT_TRUE(printed(watch, {on, off})) << watch.standardOutput();
    const auto record = AwakeControlStateStore(c.directory()).read();
    ASSERT_TRUE(record.has_value());
    // The killed application's record still claims an indefinite hold, yet the control reads off,
    // because it does not take the record alone as proof of a hold.
    EXPECT_TRUE(record->hasIndefiniteHold);
    EXPECT_EQ(c.value(), off);
    EXPECT_TRUE(endsCleanly(watch, SIGINT));
}

TEST(ControlCenter, RecordsNamingOtherProcesses) {
    ControlCenter c;
    Subprocess other("/bin/sleep", {"30"}, c.environment);
    // The child exits at once and is reaped, leaving a pid that names no running process.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);

    const struct {
        const char* name;
        std::int32_t pid;
        bool paused;
        std::string value;
    } cases[] = {
        {"another program", other.pid(), false, off},
        {"another program, paused", other.pid(), true, paused},
        {"a process that has exited, paused", gone, true, paused},
    };
    // A record naming another live program reads off despite its hold. A paused record reads
    // paused whether or not its pid is alive.
    for (const auto& k : cases) {
        AwakeControlState state;
        state.appPID = k.pid;
        state.automationPaused = k.paused;
        state.hasIndefiniteHold = true;
        AwakeControlStateStore(c.directory()).write(state);
        EXPECT_EQ(c.value(), k.value) << k.name;
    }
}

TEST(ControlCenter, AQuittingApplicationPublishesWhatItsShutdownLeft) {
    ControlCenter c;
    auto app = c.startApplication();
    ASSERT_EQ(c.oculant({"on"}).exitStatus, 0);
    ASSERT_TRUE(c.valueBecomes(on));
    // A quit by SIGTERM must exit 0 and leave a record that still names its pid but holds nothing.
    EXPECT_TRUE(endsCleanly(*app, SIGTERM)) << app->standardError();
    const auto record = AwakeControlStateStore(c.directory()).read();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->appPID, app->pid());
    EXPECT_FALSE(record->hasIndefiniteHold);
    EXPECT_FALSE(record->latestExpiry);
    EXPECT_EQ(c.value(), off);
}
