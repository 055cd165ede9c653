/*
 * Checks the command-line controls entry point by running each argument list against an empty
 * simulated container. Each case compares the exit status, standard output and standard error
 * exactly. The run helper builds fresh sources for every call and captures both streams in
 * temporary files. It then reads them back, so no case sees state left by another.
 */
#include "controls/ControlsCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

struct CommandResult {
    int status;
    std::string out, err;
};

// Rewinds first, because the command left the position at the end of what it wrote. It then reads
// the whole stream and closes it, so the FILE must not be used after this returns.
std::string contents(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Runs a command against an empty container in a fresh simulated-Mac folder.
CommandResult run(const std::vector<std::string>& arguments) {
    TempDir sim;
    AwakeControlSources sources;
    // Derives the container location from the temporary folder and an empty user environment, so
    // the command sees a container with nothing published in it.
    sources.containerURL = AwakeControlStateStore::containerLookup(sim.path(), UserEnvironment{});
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = ControlsCommand::run(arguments, out, err, sources);
    return {status, contents(out), contents(err)};
}

} // namespace

TEST(ControlsCommand, Commands) {
    const std::string off = "{\"awake\":false,\"paused\":false,\"text\":\"Off\"}\n";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    } cases[] = {
        {{"preview"}, 0, off, ""},
        // No application has published anything in the fresh simulated Mac.
        {{"value"}, 0, off, ""},
        {{"set", "on"}, 1, "", "oculant-controls: Open Oculant to change its awake state.\n"},
        {{"set", "off"}, 1, "", "oculant-controls: Open Oculant to change its awake state.\n"},
        {{"help"}, 0, ControlsCommand::usageText(), ""},
        {{}, 2, "", "oculant-controls: unknown command\n" + ControlsCommand::usageText()},
        {{"set"}, 2, "", "oculant-controls: unknown command\n" + ControlsCommand::usageText()},
        {{"set", "yes"}, 2, "", "oculant-controls: unknown command\n" + ControlsCommand::usageText()},
        {{"value", "now"}, 2, "", "oculant-controls: unknown command\n" + ControlsCommand::usageText()},
    };
    for (const auto& c : cases) {
        const auto result = run(c.arguments);
        // Labels each failure by its first argument, or "(none)" for the empty list, so failing
        // cases can be told apart in the output.
        const auto name = c.arguments.empty() ? std::string("(none)") : c.arguments[0];
        EXPECT_EQ(result.status, c.status) << name;
        EXPECT_EQ(result.out, c.out) << name;
        EXPECT_EQ(result.err, c.err) << name;
    }
    // rfind with position 0 can only match at the very start, so this checks that the usage text
    // begins with the Keep Awake description.
    const auto& help = ControlsCommand::usageText();
    EXPECT_EQ(help.rfind("Keep Awake\nStart a 15-minute hold. Turning off ends all holds and pauses automation. "
                         "Resume automation in Oculant.\n",
                         0),
              0u);
}
