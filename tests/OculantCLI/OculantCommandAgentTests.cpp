#include "CommandTestSupport.h"

#include "OculantControl/Agents/AgentRunRecord.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "support/Subprocess.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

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
    f.environment.set("OCULANT_APP_PATH", application.string());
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
