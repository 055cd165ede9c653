#include "OculantControl/Agents/AgentHookInput.h"
#include "OculantControl/Agents/AgentRunRecord.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "e2e/Scratch.h"
#include "support/SocketServerThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// The tool as an agent tool and a user run it, with fresh state and simulated-Mac folders. At
// the end the application the tool started is asked to quit, and a renewer that still runs is
// ended (both were started for this test).
struct AgentCommandLine : Scratch {
    std::vector<std::int32_t> renewers;

    AgentCommandLine() : Scratch(Variables{{"TZ", "UTC"}}) {
        EXPECT_EQ(runProcess(simulatorProgram(), {"init", sim.path().string()}, environment).exitStatus, 0);
    }

    ~AgentCommandLine() {
        for (const auto pid : renewers)
            if (ProcessStartTime::micros(pid))
                ::kill(pid, SIGTERM);
        quitApplication();
    }

    void quitApplication() const {
        const auto answer = status();
        if (!answer || !answer->appPID)
            return;
        const auto pid = *answer->appPID;
        ::kill(pid, SIGTERM);
        waitFor([&] { return !ProcessStartTime::micros(pid); }, 20);
    }

    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, environment, 30);
    }

    // A hook invocation with `input` on its standard input.
    ProcessResult hook(const std::string& tool, std::int32_t pid, const std::string& input) const {
        const auto file = state / ("hook-input-" + std::to_string(++m_hooks));
        writeFile(file, input);
        return runProcess("/bin/sh",
                          {"-c", "exec \"$0\" agent \"$1\" --pid \"$2\" < \"$3\"", bundleProgram("oculant").string(),
                           tool, std::to_string(pid), file.string()},
                          environment, 30);
    }

    std::vector<Hold> holds() const {
        const auto answer = status();
        return answer && answer->snapshot ? answer->snapshot->holds : std::vector<Hold>{};
    }

    std::optional<AgentRunRecord> record(const std::string& name) const {
        const auto file = state / ("agents/" + name + ".json");
        if (!std::filesystem::exists(file))
            return std::nullopt;
        return WireJSON::decode<AgentRunRecord>(readFile(file));
    }

  private:
    mutable int m_hooks = 0;
};

std::string event(const std::string& name) {
    return R"({"session_id":"s1","hook_event_name":")" + name + R"("})";
}

} // namespace

TEST(AgentCommandLine, HookEventsDriveOneLeaseAndItsRenewer) {
    AgentCommandLine c;
    Subprocess agent("/bin/sleep", {"300"}, c.environment);
    const auto agentPID = static_cast<std::int32_t>(agent.pid());

    const auto begin = c.hook("claude-hook", agentPID, event("UserPromptSubmit"));
    EXPECT_EQ(begin.exitStatus, 0);
    EXPECT_EQ(begin.standardOutput + begin.standardError, "");
    const auto json = c.oculant({"status", "--json"});
    const auto snapshot = WireJSON::decode<ControlResponse>(json.standardOutput).snapshot;
    ASSERT_TRUE(snapshot && snapshot->holds.size() == 1) << json.standardOutput;
    const Hold hold = snapshot->holds[0];
    EXPECT_EQ(hold.source, HoldSource::lease);
    EXPECT_EQ(hold.label, "Agent claude \u00B7 decided by: hook");

    const auto record = c.record("claude.s1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->holdID, hold.id);
    EXPECT_TRUE(record->hookRenewUntil);
    ASSERT_TRUE(record->renewerPID && record->renewerStartMicros);
    const auto renewer = *record->renewerPID;
    c.renewers.push_back(renewer);
    EXPECT_EQ(ProcessStartTime::micros(renewer), record->renewerStartMicros);

    // The renewer leads its own session and holds nothing of the tool that started it: its
    // streams are /dev/null, and beyond them it has only its own watchers (epoll, pidfd, timer),
    // no file (the run lock) and no socket.
    const auto proc = std::filesystem::path("/proc") / std::to_string(renewer);
    const auto stat = readFile(proc / "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state, parent, group, session;
    fields >> state >> parent >> group >> session;
    EXPECT_EQ(session, std::to_string(renewer));
    // Starting up and reading its records, the renewer opens files for a moment (the loader's
    // libraries, /proc entries), so the table is read until it shows nothing else; what it
    // inherited would stay.
    std::vector<std::string> unexpected;
    const auto onlyItsOwn = [&] {
        unexpected.clear();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(proc / "fd", error)) {
            std::error_code gone;
            const auto target = std::filesystem::read_symlink(entry.path(), gone).string();
            if (gone)
                continue;
            const int fd = std::stoi(entry.path().filename().string());
            if (fd <= 2 ? target != "/dev/null" : target.rfind("anon_inode:", 0) != 0)
                unexpected.push_back(std::to_string(fd) + " " + target);
        }
        return unexpected.empty();
    };
    waitFor(onlyItsOwn, 10);
    EXPECT_EQ(unexpected, std::vector<std::string>{});

    // Activity renews the lease for another 600 seconds from now.
    const auto before = Date::systemNow();
    EXPECT_EQ(c.hook("claude-hook", agentPID, event("PreToolUse")).exitStatus, 0);
    const auto after = Date::systemNow();
    auto renewed = c.holds();
    ASSERT_EQ(renewed.size(), 1u);
    ASSERT_TRUE(renewed[0].expiry);
    EXPECT_GE(*renewed[0].expiry, before.adding(600));
    EXPECT_LE(*renewed[0].expiry, after.adding(600));
    EXPECT_EQ(c.record("claude.s1")->renewerPID, renewer); // the same renewer looks after it

    // Input that is not a usable event: nothing printed, nothing changed.
    for (const std::string& input : {std::string("{not json"), event("Notification"),
                                     std::string(R"({"session_id":"../x","hook_event_name":"Stop"})"),
                                     event("Stop") + std::string(1'048'577, ' ')}) {
        const auto ignored = c.hook("claude-hook", agentPID, input);
        EXPECT_EQ(ignored.exitStatus, 0);
        EXPECT_EQ(ignored.standardOutput + ignored.standardError, "");
    }
    EXPECT_EQ(c.holds(), renewed);

    // The agent ends: the renewer stops at once and sends nothing; the hold keeps its expiry.
    agent.signal(SIGKILL);
    ASSERT_TRUE(agent.wait(20));
    EXPECT_TRUE(waitFor([&] { return !ProcessStartTime::micros(renewer); }, 20));
    EXPECT_EQ(c.holds(), renewed);

    // Stop ends the hold and the run, though the agent is gone.
    const auto stop = c.hook("claude-hook", agentPID, event("Stop"));
    EXPECT_EQ(stop.exitStatus, 0);
    EXPECT_EQ(stop.standardOutput + stop.standardError, "");
    EXPECT_TRUE(c.holds().empty());
    EXPECT_FALSE(c.record("claude.s1"));
}

TEST(AgentCommandLine, TypedCommandsStartTheApplicationOnce) {
    AgentCommandLine c;
    const std::vector<std::string> begin{"agent", "begin", "--agent", "build", "--run", "42"};
    const auto first = c.oculant(begin);
    ASSERT_EQ(first.exitStatus, 0) << first.standardError;
    const auto id = UUID::parse(first.standardOutput.substr(0, 36));
    ASSERT_TRUE(id) << first.standardOutput;
    EXPECT_EQ(first.standardOutput, id->string() + "\n");
    const auto app = c.status()->appPID;
    EXPECT_EQ(c.oculant(begin).standardOutput, id->string() + "\n");
    EXPECT_EQ(c.status()->appPID, app);

    // Leases do not outlive the application: after a restart the begin gets a new one.
    c.quitApplication();
    const auto restarted = c.oculant(begin);
    ASSERT_EQ(restarted.exitStatus, 0) << restarted.standardError;
    EXPECT_NE(restarted.standardOutput, id->string() + "\n");
    EXPECT_EQ(c.record("build.42")->holdID.string() + "\n", restarted.standardOutput);

    // With the application gone, end needs nothing of it and starts nothing.
    c.quitApplication();
    const auto end = c.oculant({"agent", "end", "--agent", "build", "--run", "42"});
    EXPECT_EQ(end.exitStatus, 0);
    EXPECT_EQ(end.standardOutput, "Released.\n");
    EXPECT_FALSE(c.status());
    EXPECT_FALSE(c.record("build.42"));

    // Paused automation refuses with 4; --json prints the one wire line.
    ASSERT_EQ(c.oculant({"off"}).exitStatus, 0);
    const auto paused = c.oculant(begin);
    EXPECT_EQ(paused.exitStatus, 4);
    EXPECT_EQ(paused.standardError.rfind("oculant: ", 0), 0u);
    auto jsonBegin = begin;
    jsonBegin.push_back("--json");
    const auto json = c.oculant(jsonBegin);
    EXPECT_EQ(json.exitStatus, 4);
    ASSERT_EQ(json.standardOutput.find('\n'), json.standardOutput.size() - 1) << json.standardOutput;
    const auto refused = WireJSON::decode<ControlResponse>(json.standardOutput);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, "automationPaused");
}

// `yes | oculant agent claude-hook --pid P`: the tool stops reading once the input is over the
// limit, long before its deadline, prints nothing, exits 0 and starts nothing.
TEST(AgentCommandLine, AHookWhoseInputNeverEndsReturnsPromptly) {
    AgentCommandLine c;
    const auto start = std::chrono::steady_clock::now();
    const auto hooked = runProcess(
        "/bin/sh", {"-c", "yes | \"$0\" agent claude-hook --pid $$", bundleProgram("oculant").string()},
        c.environment, 30);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(hooked.exitStatus, 0);
    EXPECT_EQ(hooked.standardOutput + hooked.standardError, "");
    EXPECT_LT(elapsed, AgentHookInput::readDeadline);
    EXPECT_FALSE(c.status());
}

// A forgotten value: the next option is taken as the name and refused as one; nothing starts.
TEST(AgentCommandLine, AnOptionGivenAsANameIsRefused) {
    AgentCommandLine c;
    const auto refused = c.oculant({"agent", "begin", "--agent", "--run", "--run", "x"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.standardOutput, "");
    EXPECT_EQ(refused.standardError,
              "oculant: --agent must be 1-32 letters, digits, hyphens or underscores.\n");
    const auto run = c.oculant({"agent", "begin", "--agent", "build", "--run", "--json"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, "oculant: --run must be 1-64 letters, digits, hyphens or underscores.\n");
    EXPECT_FALSE(c.status());
}

// The hook as the agent tool runs it, against an application too busy for its first requests
// (each refused so is not carried out): it asks again, and the run gets its hold and its record,
// the hook silent and ending with 0.
TEST(AgentCommandLine, AHookTurnedAwayAsTooBusyAsksAgainUntilItsRunIsHeld) {
    AgentCommandLine c;
    const UUID granted = UUID::random();
    std::atomic<int> asked = 0;
    const SocketServerThread busy(c.endpoint, [&](const ControlRequest& request) {
        if (++asked <= 2)
            return ControlResponse::failure(
                "Oculant is too busy to answer in time. Try again in a moment.", "unavailable");
        ControlResponse answer;
        answer.ok = request.action == ControlAction::lease;
        answer.id = granted;
        return answer;
    });
    const auto hooked = c.hook("claude-hook", ::getpid(), event("UserPromptSubmit"));
    EXPECT_EQ(hooked.exitStatus, 0);
    EXPECT_EQ(hooked.standardOutput, "");
    EXPECT_EQ(hooked.standardError, "");
    EXPECT_EQ(asked, 3);
    const auto run = c.record("claude.s1");
    ASSERT_TRUE(run);
    EXPECT_EQ(run->holdID, granted);
    if (run->renewerPID)
        c.renewers.push_back(*run->renewerPID);
}

// A burst of hooks beginning runs (two for some sessions) against an application that answers
// later than its tools wait (2,000 other holds, each tool waiting only a few hundredths of a
// second): every hook ends silently with 0 within its time, and once the application has caught
// up each run holds exactly one hold, the one its record names, whatever became of each ask.
TEST(AgentCommandLine, EveryRunOfABurstOfHooksEndsWithItsOneHold) {
    AgentCommandLine c;
    saveOtherHolds(c.state.path(), 2000);
    const auto started = c.oculant({"on", "--for", "1h", "--label", "First"});
    ASSERT_EQ(started.exitStatus, 0) << started.standardError;

    constexpr int sessions = 20;
    constexpr int hooks = 30;
    auto hurried = c.environment;
    hurried.push_back("OCULANT_ANSWER_MS=30");
    const auto tool = bundleProgram("oculant").string();
    const auto agent = std::to_string(::getpid());
    std::vector<std::unique_ptr<Subprocess>> running;
    std::vector<std::chrono::steady_clock::time_point> launched;
    for (int n = 0; n < hooks; ++n) {
        const auto input = c.state / ("burst-" + std::to_string(n));
        writeFile(input, R"({"session_id":"b)" + std::to_string(n % sessions) +
                             R"(","hook_event_name":"UserPromptSubmit"})");
        launched.push_back(std::chrono::steady_clock::now());
        running.push_back(std::make_unique<Subprocess>(
            "/bin/sh", std::vector<std::string>{"-c", "exec \"$0\" agent claude-hook --pid \"$1\" < \"$2\"", tool, agent,
                                                input.string()},
            hurried));
    }
    // Each hook is watched until it ends, so that its own time is measured.
    std::vector<std::optional<double>> took(hooks);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(took.begin(), took.end(), [](const auto& t) { return !t; })) {
        for (int n = 0; n < hooks; ++n) {
            if (took[n])
                continue;
            if (const auto status = running[n]->wait(0)) {
                took[n] = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched[n]).count();
                EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << n;
                EXPECT_EQ(running[n]->standardOutput() + running[n]->standardError(), "") << n;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int n = 0; n < hooks; ++n) {
        ASSERT_TRUE(took[n]) << n;
        EXPECT_LT(*took[n], 10) << n << ": within the 10 seconds a hook is installed with";
    }

    // What a hook could not get answered its run's renewer asks for again.
    const auto settled = [&] {
        for (int s = 0; s < sessions; ++s) {
            const auto run = c.record("claude.b" + std::to_string(s));
            if (!run || run->leasePending)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitFor(settled, 60));
    std::vector<Hold> agentHolds;
    ASSERT_TRUE(waitFor([&] {
        const auto answer = c.status();
        if (!answer || !answer->snapshot)
            return false;
        agentHolds.clear();
        for (const auto& hold : answer->snapshot->holds)
            if (hold.label.starts_with("Agent "))
                agentHolds.push_back(hold);
        return true;
    }, 30));
    EXPECT_EQ(agentHolds.size(), static_cast<std::size_t>(sessions));
    for (int s = 0; s < sessions; ++s) {
        const auto run = c.record("claude.b" + std::to_string(s));
        ASSERT_TRUE(run) << s;
        EXPECT_EQ(std::count_if(agentHolds.begin(), agentHolds.end(),
                                [&](const Hold& hold) { return hold.id == run->holdID; }),
                  1)
            << s;
        if (run->renewerPID)
            c.renewers.push_back(*run->renewerPID);
    }
}
