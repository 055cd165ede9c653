#include "CommandTestSupport.h"

#include "OculantControl/Agents/AgentLifecycle.h"
#include "OculantControl/Agents/AgentRunRecord.h"
#include "OculantControl/Protocol/ControlReplyCode.h"
#include "OculantControl/Socket/SocketText.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "support/InputPipe.h"
#include "support/Subprocess.h"

#include "support/ScopedSignalDisposition.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;
using namespace std::chrono_literals;

namespace {

std::string self() {
    return std::to_string(::getpid());
}

std::string hook(const std::string& session, const std::string& event) {
    return R"({"session_id":")" + session + R"(","hook_event_name":")" + event + R"("})";
}

std::optional<AgentRunRecord> record(const CommandFixture& f, const std::string& name) {
    const auto file = f.state.path() / "agents" / (name + ".json");
    if (!std::filesystem::exists(file))
        return std::nullopt;
    return WireJSON::decode<AgentRunRecord>(readFile(file));
}

// An application stand-in that answers every request with `reply`, counting them.
struct ScriptedApp {
    std::shared_ptr<int> requests = std::make_shared<int>(0);
    FakeApp app;
    ScriptedApp(const SocketEndpoint& endpoint, ControlResponse reply)
        : app(endpoint, [count = requests, reply](const ControlRequest&) {
              ++*count;
              return reply;
          }) {}
};

// A hook invocation that reads its input from `descriptor`, as the tool reads its standard
// input, waiting at most `wait` for the input's end.
Invocation hookReading(const CommandFixture& f, int descriptor, std::chrono::milliseconds wait,
                       const std::vector<std::string>& arguments) {
    std::istringstream in; // not read: the descriptor is
    std::ostringstream out;
    std::ostringstream err;
    OculantCommand::Timing timing = f.timing;
    timing.hookInputWait = wait;
    OculantCommand command({in, out, err, descriptor}, "oculant", f.endpoint(), f.commandEnvironment(),
                           timing);
    command.setRenewerSpawner(f.renewerSpawner);
    Invocation result;
    result.status = command.main(arguments);
    result.out = out.str();
    result.err = err.str();
    return result;
}

using Clock = std::chrono::steady_clock;

} // namespace

TEST(OculantCommandAgent, TypedCommandsPrintTheAnswer) {
    CommandFixture f;
    const FakeApp app(f.endpoint());
    const auto begin = f.invoke({"agent", "begin", "--agent", "build", "--run", "42"});
    ASSERT_EQ(begin.status, 0) << begin.err;
    ASSERT_EQ(begin.out.size(), 37u);
    const auto id = UUID::parse(begin.out.substr(0, 36));
    ASSERT_TRUE(id);
    EXPECT_EQ(app.snapshot().holds.at(0).label, "Agent build");

    const auto again = f.invoke({"agent", "begin", "--agent", "build", "--run", "42", "--json"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, R"({"id":")" + id->string() + R"(","ok":true})" "\n");
    EXPECT_EQ(f.invoke({"agent", "renew", "--agent", "build", "--run", "42"}).out, id->string() + "\n");

    EXPECT_EQ(f.invoke({"agent", "end", "--agent", "build", "--run", "42"}).out, "Released.\n");
    EXPECT_TRUE(app.snapshot().holds.empty());
    const auto twice = f.invoke({"agent", "end", "--agent", "build", "--run", "42"});
    EXPECT_EQ(twice.out, "No active hold for this run.\n");
    EXPECT_EQ(twice.status, 0);

    // Refusals: the message on standard error, 1; --json prints the answer instead.
    const auto renew = f.invoke({"agent", "renew", "--agent", "build", "--run", "42"});
    EXPECT_EQ(renew.status, 1);
    EXPECT_EQ(renew.err, "oculant: That hold has ended or doesn't exist.\n");
    const auto json = f.invoke({"agent", "renew", "--agent", "build", "--run", "42", "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, R"({"code":"holdNotFound","message":"That hold has ended or doesn't exist.","ok":false})" "\n");
    EXPECT_TRUE(json.err.empty());
}

TEST(OculantCommandAgent, AnswersWithoutIdOrMessageAndPausedAutomation) {
    {
        CommandFixture f;
        const ScriptedApp app(f.endpoint(), ControlResponse{true});
        const auto begin = f.invoke({"agent", "begin", "--agent", "a", "--run", "r"});
        EXPECT_EQ(begin.out, "Done.\n");
        EXPECT_EQ(begin.status, 0);
        EXPECT_FALSE(record(f, "a.r")); // no id, no record
    }
    CommandFixture f;
    const ScriptedApp app(f.endpoint(), ControlResponse::failure("Automation is paused.", "automationPaused"));
    const auto paused = f.invoke({"agent", "begin", "--agent", "a", "--run", "r"});
    EXPECT_EQ(paused.status, 4);
    EXPECT_EQ(paused.err, "oculant: Automation is paused.\n");
    const auto json = f.invoke({"agent", "begin", "--agent", "a", "--run", "r", "--json"});
    EXPECT_EQ(json.status, 4);
    EXPECT_EQ(json.out, R"({"code":"automationPaused","message":"Automation is paused.","ok":false})" "\n");
}

// Which commands may start the application: a stand-in that only notes each start (and never
// answers) shows them.
TEST(OculantCommandAgent, OnlyBeginsAndTypedRenewalsStartTheApplication) {
    CommandFixture f;
    f.timing.launchPolls = 1;
    f.timing.launchWait = 0.01;
    const auto starts = f.sim.path() / "starts";
    const auto application = f.sim.path() / "OculantApp";
    writeFile(application, "#!/bin/sh\necho start >> " + starts.string() + "\n");
    std::filesystem::permissions(application, std::filesystem::perms::owner_all);
    f.appPath = application.string();
    const auto startCount = [&] {
        const auto text = std::filesystem::exists(starts) ? readFile(starts) : "";
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };

    {
        const FakeApp app(f.endpoint());
        ASSERT_EQ(f.invoke({"agent", "begin", "--agent", "claude", "--run", "s1"}).status, 0);
    }
    // No application now. A hook's renewal and every end leave it alone; the end still ends the run.
    EXPECT_EQ(f.invoke({"agent", "claude-hook", "--pid", self()}, hook("s1", "PreToolUse")).status, 0);
    EXPECT_EQ(startCount(), 0);
    const auto end = f.invoke({"agent", "end", "--agent", "claude", "--run", "s1"});
    EXPECT_EQ(end.out, "Released.\n");
    EXPECT_EQ(startCount(), 0);

    // A typed begin starts it once, also though two requests (renewal, then a new lease) fail.
    const auto begin = f.invoke({"agent", "begin", "--agent", "claude", "--run", "s1"});
    EXPECT_EQ(begin.status, 1);
    EXPECT_EQ(begin.err.rfind("oculant: ", 0), 0u);
    waitFor([&] { return startCount() == 1; }, 10);
    EXPECT_EQ(startCount(), 1);
    // A hook's begin too, silently.
    const auto hooked = f.invoke({"agent", "claude-hook", "--pid", self()}, hook("s2", "UserPromptSubmit"));
    EXPECT_TRUE(hooked.out.empty() && hooked.err.empty());
    waitFor([&] { return startCount() == 2; }, 10);
    EXPECT_EQ(startCount(), 2);
}

TEST(OculantCommandAgent, HookRoadIsSilent) {
    CommandFixture f;
    const FakeApp app(f.endpoint());
    std::vector<std::pair<AgentCommand, std::int32_t>> spawned;
    f.renewerSpawner = [&](const AgentCommand& command, std::int32_t pid) {
        spawned.emplace_back(command, pid);
        return static_cast<std::int32_t>(::getpid());
    };

    const auto begin = f.invoke({"agent", "claude-hook", "--pid", self()}, hook("s1", "UserPromptSubmit"));
    EXPECT_EQ(begin.status, 0);
    EXPECT_TRUE(begin.out.empty() && begin.err.empty());
    ASSERT_EQ(app.snapshot().holds.size(), 1u);
    const auto hold = app.snapshot().holds[0];
    EXPECT_EQ(hold.label, "Agent claude \u00B7 decided by: hook");
    EXPECT_EQ(hold.source, HoldSource::lease);
    const auto made = record(f, "claude.s1");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->holdID, hold.id);
    EXPECT_TRUE(made->hookRenewUntil);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0].second, ::getpid());
    EXPECT_EQ(made->renewerPID, ::getpid());

    EXPECT_EQ(f.invoke({"agent", "claude-hook", "--pid", self()}, hook("s1", "PreToolUse")).status, 0);
    EXPECT_EQ(app.actions(), (std::vector<ControlAction>{ControlAction::lease, ControlAction::renew}));
    EXPECT_EQ(spawned.size(), 1u); // the recorded renewer (this process) lives

    // An end needs no live agent: any pid text that converts will do.
    const auto end = f.invoke({"agent", "codex-hook", "--pid", "-5"}, hook("s1", "Stop"));
    EXPECT_TRUE(end.out.empty() && end.err.empty());
    EXPECT_EQ(app.actions().size(), 2u); // codex's run s1 is another run: nothing to end
    EXPECT_EQ(f.invoke({"agent", "claude-hook", "--pid", "-5"}, hook("s1", "Stop")).status, 0);
    EXPECT_TRUE(app.snapshot().holds.empty());
    EXPECT_FALSE(record(f, "claude.s1"));
}

TEST(OculantCommandAgent, UnusableHooksSendNothing) {
    CommandFixture f;
    const FakeApp app(f.endpoint());
    std::string oversized = hook("s1", "UserPromptSubmit");
    oversized.append(OculantCommand::hookInputLimit + 1 - oversized.size(), ' ');
    const struct {
        std::vector<std::string> arguments;
        std::string input;
    } cases[] = {
        {{"agent", "claude-hook", "--pid", self()}, "{not json"},
        {{"agent", "claude-hook", "--pid", self()}, ""},
        {{"agent", "claude-hook", "--pid", self()}, hook("s1", "Notification")},
        {{"agent", "codex-hook", "--pid", self()}, hook("s1", "StopFailure")},
        {{"agent", "claude-hook", "--pid", self()}, hook("a/b", "UserPromptSubmit")},
        {{"agent", "claude-hook", "--pid", self()}, hook("..", "UserPromptSubmit")},
        {{"agent", "claude-hook", "--pid", self()}, oversized},
        {{"agent", "claude-hook", "--pid", "x"}, hook("s1", "UserPromptSubmit")},
        {{"agent", "claude-hook", "--pid", "+" + self()}, hook("s1", "UserPromptSubmit")},
        {{"agent", "claude-hook", "--pid", "1"}, hook("s1", "PreToolUse")},
        {{"agent", "claude-hook", "--pid", "2147483600"}, hook("s1", "UserPromptSubmit")},
        {{"agent", "claude-hook", "--pid", self(), "extra"}, hook("s1", "UserPromptSubmit")},
        {{"agent", "opencode-hook"}, hook("s1", "UserPromptSubmit")},
    };
    for (const auto& c : cases) {
        const auto run = f.invoke(c.arguments, c.input);
        EXPECT_EQ(run.status, 0) << testing::PrintToString(c.arguments);
        EXPECT_TRUE(run.out.empty() && run.err.empty()) << testing::PrintToString(c.arguments) << run.err;
    }
    EXPECT_EQ(app.requests(), 0);
    EXPECT_FALSE(std::filesystem::exists(f.state.path() / "agents" / "claude.s1.json"));
}

// A stream without a descriptor (as in these tests) is read up to one byte over the limit, which
// is enough to refuse it; nothing beyond is read.
TEST(OculantCommandAgent, HookInputFromAStreamStopsPastTheLimit) {
    const std::size_t limit = OculantCommand::hookInputLimit;
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, limit, limit + 1, 3 * limit + 7}) {
        std::istringstream in(std::string(size, 'x'));
        const auto data = OculantCommand::readHookInput(in);
        EXPECT_EQ(data.size(), std::min(size, limit + 1)) << size;
        EXPECT_EQ(static_cast<std::size_t>(in.rdbuf()->in_avail()), size - data.size()) << size;
    }
}

// The tool reads a hook's standard input by its descriptor: an event arrives whole and is acted
// on; an input that never ends is given up, at the limit or at the deadline, silently and with 0.
TEST(OculantCommandAgent, AHookInputThatNeverEndsIsGivenUp) {
    const test::ScopedSignalDisposition quietPipe(SIGPIPE, SIG_IGN);
    CommandFixture f;
    const FakeApp app(f.endpoint());
    const std::vector<std::string> arguments{"agent", "claude-hook", "--pid", self()};

    {
        // `yes | oculant agent claude-hook ...`: a deadline far off, so only the limit ends the read.
        InputPipe pipe;
        std::atomic<bool> stop = false;
        std::thread writer([&] {
            const std::string line(4096, 'y');
            while (!stop && ::write(pipe.in.get(), line.data(), line.size()) > 0) {
            }
        });
        const auto start = Clock::now();
        const auto run = hookReading(f, pipe.out.get(), 60s, arguments);
        const auto elapsed = Clock::now() - start;
        stop = true;
        pipe.out.reset();
        writer.join();
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.empty() && run.err.empty()) << run.err;
        EXPECT_LT(elapsed, 10s);
    }
    // `sleep 600 | oculant agent claude-hook ...`, and a writer that sent a whole event but never
    // closed: the deadline ends the wait.
    for (const std::string& sent : {std::string(), hook("s1", "UserPromptSubmit")}) {
        InputPipe pipe;
        ASSERT_EQ(::write(pipe.in.get(), sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        const auto start = Clock::now();
        const auto run = hookReading(f, pipe.out.get(), 150ms, arguments);
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.empty() && run.err.empty()) << run.err;
        EXPECT_GE(elapsed, 150ms);
        EXPECT_LT(elapsed, 1s);
    }
    EXPECT_EQ(app.requests(), 0);

    // An event whose input ends is carried out as ever.
    f.renewerSpawner = [](const AgentCommand&, std::int32_t) {
        return static_cast<std::int32_t>(::getpid());
    };
    InputPipe pipe;
    const std::string event = hook("s1", "UserPromptSubmit");
    ASSERT_EQ(::write(pipe.in.get(), event.data(), event.size()), static_cast<ssize_t>(event.size()));
    pipe.in.reset();
    const auto run = hookReading(f, pipe.out.get(), 10s, arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.empty() && run.err.empty()) << run.err;
    EXPECT_EQ(app.actions(), (std::vector<ControlAction>{ControlAction::lease}));
}

// A burst of hooks meets an application too busy for some of them: one refused so (nothing was
// carried out) asks again after a pause, and its run gets its hold, the hook still silent and
// ending with 0; one refused for the whole of its retry window ends there, as silently, its lease
// left owed to the renewer it starts.
TEST(OculantCommandAgent, AHookTurnedAwayAsTooBusyAsksAgain) {
    const struct {
        int refusals;
        bool held;
    } cases[] = {{0, true}, {1, true}, {3, true}, {1000, false}};
    for (const auto& c : cases) {
        CommandFixture f;
        f.timing.hookRetryWindow = 600ms;
        f.timing.hookRetryPause = 5ms;
        const UUID made = UUID::random();
        auto asked = std::make_shared<std::atomic<int>>(0);
        const FakeApp app(f.endpoint(), [asked, made, refusals = c.refusals](const ControlRequest&) {
            if (++*asked <= refusals)
                return ControlResponse::failure(SocketText::busy, std::string(ControlReplyCode::unavailable));
            ControlResponse granted;
            granted.ok = true;
            granted.id = made;
            return granted;
        });
        auto renewers = std::make_shared<int>(0);
        f.renewerSpawner = [renewers](const AgentCommand&, std::int32_t) {
            ++*renewers;
            return static_cast<std::int32_t>(::getpid());
        };

        const auto result = f.invoke({"agent", "claude-hook", "--pid", self()}, hook("s1", "UserPromptSubmit"));
        EXPECT_EQ(result.status, 0) << c.refusals;
        EXPECT_TRUE(result.out.empty() && result.err.empty()) << c.refusals;
        const auto run = record(f, "claude.s1");
        ASSERT_TRUE(run) << c.refusals;
        EXPECT_EQ(run->leasePending, !c.held) << c.refusals;
        EXPECT_EQ(*renewers, 1) << c.refusals;
        if (c.held) {
            EXPECT_EQ(run->holdID, made) << c.refusals;
            EXPECT_EQ(*asked, c.refusals + 1);
        } else {
            EXPECT_GT(*asked, 1) << "asked again within the window";
        }
    }
}

// A hook's time runs from its process's start, and it does not wait past it for its run's lock:
// a start slowed by a loaded machine leaves fewer asks, and a run whose lock another command
// holds (a hook of the same session still asking, or the run's renewer) is left to that command.
TEST(OculantCommandAgent, AHookEndsWithinItsTimeWhateverHoldsItBack) {
    using namespace std::chrono;
    {
        CommandFixture f;
        f.timing.hookRetryWindow = 600ms;
        f.timing.hookRetryPause = 5ms;
        f.started = steady_clock::now() - 550ms; // most of its time went on starting
        auto asked = std::make_shared<std::atomic<int>>(0);
        const FakeApp app(f.endpoint(), [asked](const ControlRequest&) {
            ++*asked;
            return ControlResponse::failure(SocketText::busy, std::string(ControlReplyCode::unavailable));
        });
        f.renewerSpawner = [](const AgentCommand&, std::int32_t) { return static_cast<std::int32_t>(::getpid()); };
        const auto result = f.invoke({"agent", "claude-hook", "--pid", self()}, hook("s1", "UserPromptSubmit"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(*asked, 1);
    }
    {
        CommandFixture f;
        f.timing.hookRetryWindow = 300ms;
        const FakeApp app(f.endpoint());
        const AgentLifecycle other(f.state.path(), AgentPIDs::system(), {},
                                   [](const ControlRequest&) { return ControlResponse{}; });
        std::promise<void> locked;
        std::promise<void> release;
        std::thread holder([&] {
            other.locked(AgentCommand{AgentCommand::Verb::begin, "claude", "s1", false, std::nullopt, true}, [&] {
                locked.set_value();
                release.get_future().wait_for(3s); // a hook that waits for ever is let go
                return ControlResponse{};
            });
        });
        locked.get_future().wait();
        const auto began = steady_clock::now();
        const auto result = f.invoke({"agent", "claude-hook", "--pid", self()}, hook("s1", "UserPromptSubmit"));
        const auto took = steady_clock::now() - began;
        release.set_value();
        holder.join();
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.out.empty() && result.err.empty());
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 2s) << "gave the lock up at the end of its window";
        EXPECT_EQ(app.requests(), 0);
    }
}

// Only a hook that begins or renews asks again: a typed command says at once that the
// application is too busy, an end's hook asks once, and a hook's request refused for another
// reason (the application quitting) is not repeated.
TEST(OculantCommandAgent, OnlyAHookTurnedAwayAsTooBusyAsksAgain) {
    CommandFixture f;
    f.timing.hookRetryPause = 5ms;
    auto asked = std::make_shared<std::atomic<int>>(0);
    auto quitting = std::make_shared<std::atomic<bool>>(false);
    const FakeApp app(f.endpoint(), [asked, quitting](const ControlRequest&) {
        ++*asked;
        return ControlResponse::failure(*quitting ? "Oculant is quitting." : SocketText::busy,
                                        std::string(ControlReplyCode::unavailable));
    });
    const auto typed = f.invoke({"agent", "begin", "--agent", "build", "--run", "42"});
    EXPECT_EQ(typed.status, 1);
    EXPECT_EQ(typed.err, "oculant: " + std::string(SocketText::busy) + "\n");
    EXPECT_EQ(*asked, 1);

    // An end's hook may be given no more than 3 seconds: it asks once.
    std::filesystem::create_directories(f.state.path() / "agents");
    writeFile(f.state.path() / "agents" / "codex.s1.json",
              WireJSON::encode(AgentRunRecord{UUID::random(), Date::systemNow()}));
    *asked = 0;
    const auto ended = f.invoke({"agent", "codex-hook", "--pid", self()}, hook("s1", "Interrupt"));
    EXPECT_EQ(ended.status, 0);
    EXPECT_TRUE(ended.out.empty() && ended.err.empty());
    EXPECT_EQ(*asked, 1);

    *quitting = true;
    *asked = 0;
    const auto hooked = f.invoke({"agent", "claude-hook", "--pid", self()}, hook("s1", "UserPromptSubmit"));
    EXPECT_EQ(hooked.status, 0);
    EXPECT_EQ(*asked, 1);
}
