/*
 * Checks how AgentHookInput turns one hook event's JSON into an AgentCommand for each tool, which
 * events each tool registers, which inputs it refuses, and how read collects input from a
 * descriptor under a size limit and a deadline. The command tests call the parser directly through
 * hook and refusal. The read tests feed a pipe from a second thread, with writeAll or an endless
 * loop, and time each read with the steady Clock so that a wall-clock change cannot skew the
 * elapsed checks.
 */
#include "OculantControl/Agents/AgentHookInput.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "support/InputPipe.h"
#include "support/ScopedSignalDisposition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;
using namespace std::chrono_literals;

namespace {

using Verb = AgentCommand::Verb;

// Both values are spliced in raw, so callers pass only text that needs no JSON escaping;
// hook("abc", "Stop") gives {"session_id": "abc", "hook_event_name": "Stop"}.
std::string hook(const std::string& session, const std::string& event) {
    return R"({"session_id": ")" + session + R"(", "hook_event_name": ")" + event + R"("})";
}

// The command, or the text of the refusal ("<json>" for the JSON reader's own error).
std::string refusal(const std::string& data, AgentHookTool tool) {
    try {
        // The command itself is discarded, since only whether and what it throws matters; any
        // other exception escapes and fails the test.
        AgentHookInput::command(data, 4242, tool);
    } catch (const InputError& error) {
        return error.text();
    } catch (const JSONDecodeError&) {
        return "<json>";
    }
    // Reached only when the input was accepted, so a test can tell acceptance apart from every
    // refusal text.
    return "<command>";
}

// Writes `data` to `descriptor` whole (a pipe takes 64 KiB at a time, so a thread does it).
void writeAll(int descriptor, const std::string& data) {
    std::size_t written = 0;
    // A write may take only part of the rest, so the loop advances by what it reports; on an error
    // or a closed reader it stops quietly, and the reader's comparison, not a hang, shows the
    // shortfall.
    while (written < data.size()) {
        const ssize_t n = ::write(descriptor, data.data() + written, data.size() - written);
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

using Clock = std::chrono::steady_clock;

} // namespace

TEST(AgentHookInput, EventsDecideTheVerb) {
    const struct {
        AgentHookTool tool;
        std::string event;
        Verb verb;
    } cases[] = {
        {AgentHookTool::claude, "UserPromptSubmit", Verb::begin}, {AgentHookTool::claude, "PreToolUse", Verb::renew},
        {AgentHookTool::claude, "Stop", Verb::end},               {AgentHookTool::claude, "StopFailure", Verb::end},
        {AgentHookTool::claude, "SessionEnd", Verb::end},         {AgentHookTool::codex, "Interrupt", Verb::end},
        {AgentHookTool::codex, "UserPromptSubmit", Verb::begin},  {AgentHookTool::opencode, "StopFailure", Verb::end},
        {AgentHookTool::opencode, "PreToolUse", Verb::renew},
    };
    for (const auto& c : cases) {
        const auto command = AgentHookInput::command(hook("abc", c.event), 4242, c.tool);
        // Only end commands carry no pid; begin and renew carry the 4242 passed in.
        const auto pid = c.verb == Verb::end ? std::nullopt : std::optional<std::int32_t>(4242);
        EXPECT_EQ(command, (AgentCommand{c.verb, std::string(rawValue(c.tool)), "abc", false, pid, true})) << c.event;
    }
    // The Claude-only entry point takes no tool and gives the same command the claude tool would,
    // with the tool name "claude".
    EXPECT_EQ(ClaudeHookInput::command(hook("s1", "Stop"), 7),
              (AgentCommand{Verb::end, "claude", "s1", false, std::nullopt, true}));
    // Other keys are ignored, whatever they hold.
    EXPECT_EQ(AgentHookInput::command(R"({"cwd": [1, {"x": null}], "session_id": "a", "hook_event_name": "Stop",)"
                                      R"( "session": 5})",
                                      1, AgentHookTool::codex)
                  .run,
              "a");
}

// opencode shares the Claude Code list, while codex registers Interrupt where the others register
// StopFailure.
TEST(AgentHookInput, EventListsInRegistrationOrder) {
    const std::vector<std::string> claude{"UserPromptSubmit", "PreToolUse", "Stop", "StopFailure", "SessionEnd"};
    EXPECT_EQ(AgentHookInput::events(AgentHookTool::claude), claude);
    EXPECT_EQ(AgentHookInput::events(AgentHookTool::opencode), claude);
    EXPECT_EQ(AgentHookInput::events(AgentHookTool::codex),
              (std::vector<std::string>{"UserPromptSubmit", "PreToolUse", "Stop", "Interrupt", "SessionEnd"}));
}

// Unparsable text, and a top-level JSON string, reach the caller as the JSON reader's own error.
// Valid JSON of the wrong shape, a missing or non-string field, or an event the tool does not
// register (case counts, as userPromptSubmit shows) gives the tool's own message. A session id
// that breaks the run-name rule gives badRun.
TEST(AgentHookInput, Refusals) {
    const std::string claude = "Invalid Claude Code hook input.";
    const std::string codex = "Invalid Codex hook input.";
    const std::string badRun = "--run must be 1-64 letters, digits, hyphens or underscores.";
    const struct {
        std::string data;
        AgentHookTool tool;
        std::string text;
    } cases[] = {
        {"", AgentHookTool::claude, "<json>"},
        {"{not json", AgentHookTool::claude, "<json>"},
        {"\"text\"", AgentHookTool::claude, "<json>"},
        {"[]", AgentHookTool::claude, claude},
        {R"({"hook_event_name": "Stop"})", AgentHookTool::claude, claude},
        {R"({"session_id": 5, "hook_event_name": "Stop"})", AgentHookTool::claude, claude},
        {R"({"session_id": null, "hook_event_name": "Stop"})", AgentHookTool::claude, claude},
        {R"({"session_id": "a"})", AgentHookTool::claude, claude},
        {R"({"session_id": "a", "hook_event_name": 1})", AgentHookTool::codex, codex},
        {hook("a", "userPromptSubmit"), AgentHookTool::claude, claude},
        {hook("a", "Interrupt"), AgentHookTool::claude, claude},
        {hook("a", "StopFailure"), AgentHookTool::codex, codex},
        {hook("a", "Notification"), AgentHookTool::opencode, "Invalid OpenCode hook input."},
        {hook("", "Stop"), AgentHookTool::claude, badRun},
        {hook("a.b", "Stop"), AgentHookTool::claude, badRun},
        {hook("../x", "Stop"), AgentHookTool::claude, badRun},
        {hook("a/b", "Stop"), AgentHookTool::claude, badRun},
        {hook("--run", "Stop"), AgentHookTool::claude, badRun},
        {hook(std::string(65, 's'), "Stop"), AgentHookTool::claude, badRun},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal(c.data, c.tool), c.text) << c.data;
    // 64 characters pass where 65 were refused, which pins the upper bound of the run-name length.
    EXPECT_EQ(refusal(hook(std::string(64, 's'), "Stop"), AgentHookTool::claude), "<command>");
}

TEST(AgentHookInput, OneMebibyteIsTheLimit) {
    // A valid event padded with spaces to exactly the limit is read; one byte more is refused
    // before it is parsed.
    std::string data = hook("abc", "PreToolUse");
    // Trailing whitespace is valid JSON, so padding until data.size() equals the limit keeps the
    // event readable.
    data.append(AgentHookInput::limit - data.size(), ' ');
    EXPECT_EQ(AgentHookInput::command(data, 9, AgentHookTool::claude).verb, Verb::renew);
    data.push_back(' ');
    EXPECT_EQ(refusal(data, AgentHookTool::claude), "Invalid Claude Code hook input.");
}

TEST(AgentHookInput, InputIsReadToItsEnd) {
    // Zero bytes checks that an immediate end of input gives an empty string rather than nothing.
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, AgentHookInput::limit}) {
        InputPipe pipe;
        const std::string expected(size, 'x');
        std::thread writer([&] {
            writeAll(pipe.in.get(), expected);
            // Closing the write end is what ends the input; without it the read would wait out the
            // 10 s deadline and give nothing.
            pipe.in.reset();
        });
        const auto read = AgentHookInput::read(pipe.out.get(), 10s);
        writer.join();
        ASSERT_TRUE(read) << size;
        EXPECT_EQ(*read, expected) << size;
    }
}

// `yes | oculant agent claude-hook ...`: the read stops one byte past the limit, long before any
// deadline, and what it kept is refused.
TEST(AgentHookInput, AnInputThatNeverEndsIsLeftAtTheLimit) {
    // With SIGPIPE ignored, the writer's write after the read end closes fails with an error
    // instead of killing the test process.
    const test::ScopedSignalDisposition quietPipe(SIGPIPE, SIG_IGN);
    InputPipe pipe;
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        const std::string line(4096, 'y');
        // Runs until stop is set or a write fails; setting stop alone could leave it blocked on a
        // full pipe, hence the reset below.
        while (!stop && ::write(pipe.in.get(), line.data(), line.size()) > 0) {
        }
    });
    const auto start = Clock::now();
    const auto read = AgentHookInput::read(pipe.out.get(), 60s);
    const auto elapsed = Clock::now() - start;
    stop = true;
    pipe.out.reset(); // the writer's next write fails
    writer.join();

    ASSERT_TRUE(read);
    // Keeping one byte past the limit is what tells this result apart from an input of exactly the
    // limit, which is accepted.
    EXPECT_EQ(read->size(), AgentHookInput::limit + 1);
    // Far under the 60 s deadline, so the read ended on size, not on time.
    EXPECT_LT(elapsed, 10s);
    EXPECT_EQ(refusal(*read, AgentHookTool::claude), "Invalid Claude Code hook input.");
}

// `sleep 600 | oculant agent claude-hook ...`: an input that stays open gives nothing once the
// deadline has passed, also when a whole event arrived before.
TEST(AgentHookInput, AnInputThatStaysOpenIsGivenUpAtTheDeadline) {
    // The write end is never closed, so end of input never arrives, whether nothing or a complete
    // event was sent.
    for (const std::string& sent : {std::string(), hook("abc", "UserPromptSubmit")}) {
        InputPipe pipe;
        writeAll(pipe.in.get(), sent);
        const auto start = Clock::now();
        EXPECT_FALSE(AgentHookInput::read(pipe.out.get(), 150ms)) << sent;
        const auto elapsed = Clock::now() - start;
        // The lower bound shows the read waited out the whole deadline, and the upper bound shows
        // it did not wait much longer.
        EXPECT_GE(elapsed, 150ms);
        EXPECT_LT(elapsed, 1s);
    }
    // The deadline bounds the whole read, not each wait: a writer that sends a byte now and then
    // is given up too.
    InputPipe pipe;
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        // A byte every 20 ms means each single wait sees data well within 200 ms, so only a
        // deadline on the whole read can end it.
        while (!stop && ::write(pipe.in.get(), " ", 1) == 1)
            std::this_thread::sleep_for(20ms);
    });
    const auto start = Clock::now();
    EXPECT_FALSE(AgentHookInput::read(pipe.out.get(), 200ms));
    EXPECT_LT(Clock::now() - start, 1s);
    stop = true;
    writer.join();

    // No descriptor to read, or one that is not open: nothing, at once.
    EXPECT_FALSE(AgentHookInput::read(-1, 10s));
    // Opened and closed at once to get a descriptor number that is no longer open.
    const int closed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(closed);
    const auto before = Clock::now();
    EXPECT_FALSE(AgentHookInput::read(closed, 10s));
    EXPECT_LT(Clock::now() - before, 1s);
}
