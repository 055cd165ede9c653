/*
 * Tests AgentCommand::parse for the agent begin, end and renew verbs, using fake process probes so
 * pid checks don't depend on the machine. agentCommandFailure turns a refusal into its InputError
 * text, letting tables of arguments be checked against the exact message, including which fault is
 * reported first when several are present. Further tests cover the name rules for --agent and
 * --run, the live probes of AgentPIDs::system against this very process, and the order and lookup
 * of agent hook tool names.
 */
#include "OculantControl/Agents/AgentCommand.h"
#include "OculantControl/Agents/AgentHookTool.h"
#include "OculantControl/Protocol/InputError.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace oculant;

namespace {

// Process 4242 is the caller's (uid 501), 777 another user's; nothing else exists.
AgentPIDs fakeProcesses() {
    // The three callables answer a start time of 1 for any pid, the owner uid per pid (501 for
    // 4242, 0 for 777, none otherwise), and 501 as the caller's uid.
    return AgentPIDs{[](std::int32_t) { return std::optional<std::int64_t>(1); },
                     [](std::int32_t pid) -> std::optional<std::uint32_t> {
                         if (pid == 4242)
                             return 501;
                         if (pid == 777)
                             return 0;
                         return std::nullopt;
                     },
                     [] { return 501u; }};
}

// Returns the InputError text, or <parsed> when parsing succeeds; any other exception escapes and
// fails the calling test.
std::string agentCommandFailure(const std::vector<std::string>& arguments) {
    try {
        AgentCommand::parse(arguments, fakeProcesses());
    } catch (const InputError& error) {
        return error.text();
    }
    return "<parsed>";
}

const std::string numeric = "--pid must be the numeric ID of your agent process.";
const std::string owned = "--pid must be a running process you own.";
const std::string badAgent = "--agent must be 1-32 letters, digits, hyphens or underscores.";
const std::string badRun = "--run must be 1-64 letters, digits, hyphens or underscores.";

} // namespace

TEST(AgentCommand, ParsesTheThreeVerbs) {
    const auto begin =
        AgentCommand::parse({"agent", "begin", "--run", "r-1", "--pid", "0042", "--agent", "build_x"}, [] {
            auto pids = fakeProcesses();
            // Only pid 42 is owned by the caller here, so 0042 passes once read as the number 42.
            pids.owner = [](std::int32_t pid) { return pid == 42 ? std::optional<std::uint32_t>(501) : std::nullopt; };
            return pids;
        }());
    // The fourth field is the --json flag, false here and true in the end case below.
    EXPECT_EQ(begin, (AgentCommand{AgentCommand::Verb::begin, "build_x", "r-1", false, 42, false}));

    const auto end = AgentCommand::parse({"agent", "end", "--json", "--agent", "a", "--run", "r"}, fakeProcesses());
    EXPECT_EQ(end, (AgentCommand{AgentCommand::Verb::end, "a", "r", true, std::nullopt, false}));
    EXPECT_EQ(AgentCommand::parse({"agent", "renew", "--agent", "a", "--run", "r"}, fakeProcesses()).verb,
              AgentCommand::Verb::renew);
}

TEST(AgentCommand, RefusalsInTheOrderTheyAreMet) {
    const std::string usage(AgentCommand::usage);
    // Pins the usage length so a change to it shows up here.
    EXPECT_EQ(usage.size(), 95u);
    // Shape errors come back as the usage text; then option errors, since renew takes no --pid and
    // each option may appear once; then the pid's form; then its owner; then the names. 2147483648
    // is one past the largest 32-bit signed value, pid 1 is refused as not numeric, 777 belongs to
    // uid 0 and 99 doesn't exist.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"agent"}, usage},
        {{"agent", "begin"}, usage},
        {{"agent", "pause", "--agent", "a", "--run", "r"}, usage},
        {{"agent", "begin", "--agent", "a"}, usage},
        {{"agent", "renew", "--agent", "a", "--run", "r", "--pid", "4242"}, "Unknown or repeated option: --pid"},
        {{"agent", "renew", "--agent", "!", "--pid", "4242"}, "Unknown or repeated option: --pid"},
        {{"agent", "begin", "--agent", "a", "--run", "r", "--pid"}, "Unknown or repeated option: --pid"},
        {{"agent", "begin", "--pid", "4242", "--pid", "4242"}, "Unknown or repeated option: --pid"},
        {{"agent", "end", "--json", "--json"}, "Unknown or repeated option: --json"},
        {{"agent", "end", "--agent", "a", "--agent", "b"}, "Unknown or repeated option: --agent"},
        {{"agent", "end", "--run"}, "Missing value for --run."},
        {{"agent", "end", "pause"}, "Unknown or repeated option: pause"},
        {{"agent", "begin", "--pid", "+42"}, numeric},
        {{"agent", "begin", "--pid", "42x"}, numeric},
        {{"agent", "begin", "--pid", "12345678901"}, numeric},
        {{"agent", "begin", "--pid", "2147483648"}, numeric},
        {{"agent", "begin", "--pid", "1"}, numeric},
        {{"agent", "begin", "--pid", ""}, numeric},
        {{"agent", "begin", "--pid", "777"}, owned},
        {{"agent", "begin", "--pid", "99"}, owned},
        // The pid is checked where it stands, before the names.
        {{"agent", "begin", "--agent", "!", "--run", "r", "--pid", "1"}, numeric},
        {{"agent", "end", "--agent", "--run", "x"}, "Unknown or repeated option: x"},
        {{"agent", "end", "--agent", "!", "--run", "?"}, badAgent},
        {{"agent", "end", "--agent", std::string(33, 'a'), "--run", "r"}, badAgent},
        {{"agent", "end", "--agent", "a", "--run", std::string(65, 'r')}, badRun},
        {{"agent", "end", "--agent", "a", "--run", "r.1"}, badRun},
        {{"agent", "end", "--agent", "ä", "--run", "r"}, badAgent},
    };
    for (const auto& [arguments, text] : cases)
        EXPECT_EQ(agentCommandFailure(arguments), text) << testing::PrintToString(arguments);
    // 32 and 64 characters are the longest agent and run names accepted; 33 and 65 are refused
    // above.
    EXPECT_EQ(agentCommandFailure({"agent", "end", "--agent", std::string(32, 'a'), "--run", std::string(64, 'r')}), "<parsed>");
}

// A forgotten value: the option after --agent or --run is taken as its value, and a name that
// begins like an option fails the name's check; the agent is checked first.
TEST(AgentCommand, AValueThatLooksLikeAnOptionIsRefused) {
    // A value that starts with two hyphens is refused as a name, agent checked before run; e.g.
    // --agent --run --run x takes the first --run as the agent.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"agent", "begin", "--agent", "--run", "--run", "x"}, badAgent},
        {{"agent", "begin", "--agent", "--json", "--run", "x"}, badAgent},
        {{"agent", "begin", "--agent", "--pid", "--run", "x", "--pid", "4242"}, badAgent},
        {{"agent", "renew", "--agent", "--agent", "--run", "x"}, badAgent},
        {{"agent", "end", "--agent", "--", "--run", "x"}, badAgent},
        {{"agent", "end", "--agent", "--x", "--run", "--y"}, badAgent},
        {{"agent", "end", "--agent", "a", "--run", "--json"}, badRun},
        {{"agent", "end", "--run", "--agent", "--agent", "a"}, badRun},
        {{"agent", "begin", "--run", "--pid", "--agent", "a", "--json"}, badRun},
        {{"agent", "end", "--agent", "a", "--run", "--" + std::string(62, 'r')}, badRun},
    };
    for (const auto& [arguments, text] : cases)
        EXPECT_EQ(agentCommandFailure(arguments), text) << testing::PrintToString(arguments);

    // Hyphens elsewhere, and a single one in front, still make names.
    for (const auto& [agent, run] : std::vector<std::pair<std::string, std::string>>{
             {"-a", "r"}, {"a--b", "r--"}, {"-", "-r"}, {"a", "-" + std::string(63, 'r')}}) {
        // A single leading hyphen, or hyphens inside or at the end, are allowed, and a
        // 64-character run starting with one hyphen still fits.
        const auto command =
            AgentCommand::parse({"agent", "end", "--agent", agent, "--run", run}, fakeProcesses());
        EXPECT_EQ(command.agent, agent);
        EXPECT_EQ(command.run, run);
    }
    EXPECT_EQ(agentCommandFailure({"agent", "end", "--agent", "a", "--run", "-" + std::string(64, 'r')}),
              badRun);
    // validate takes an agent and a run name directly and applies the same two-hyphen rule.
    EXPECT_NO_THROW(AgentCommand::validate("claude", "-x"));
    EXPECT_THROW(AgentCommand::validate("claude", "--x"), InputError);
}

TEST(AgentCommand, LiveProbesKnowThisProcess) {
    // Probes the real system: this process is owned by the effective uid, has a start time that
    // reads the same twice, and validates to its own pid, while 0x7ffffff0 is expected to have no
    // owner.
    const auto pids = AgentPIDs::system();
    const auto self = static_cast<std::int32_t>(::getpid());
    EXPECT_EQ(pids.owner(self), ::geteuid());
    EXPECT_TRUE(pids.startMicros(self).has_value());
    EXPECT_EQ(pids.startMicros(self), pids.startMicros(self));
    EXPECT_EQ(AgentCommand::validate(std::to_string(self), pids), self);
    EXPECT_FALSE(pids.owner(0x7ffffff0).has_value());
}

TEST(AgentHookTool, CommandNamesInOrder) {
    std::vector<std::string> names;
    // allAgentHookTools lists claude, codex and opencode in that order, each named with a -hook
    // suffix; lookup is case-sensitive, so Codex finds nothing.
    for (const auto tool : allAgentHookTools)
        names.push_back(commandName(tool));
    EXPECT_EQ(names, (std::vector<std::string>{"claude-hook", "codex-hook", "opencode-hook"}));
    EXPECT_EQ(agentHookToolFrom("codex"), AgentHookTool::codex);
    EXPECT_FALSE(agentHookToolFrom("Codex"));
}
