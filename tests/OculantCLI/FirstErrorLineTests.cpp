#include "OculantCLI/FirstErrorLine.h"

#include <gtest/gtest.h>

using namespace oculant;

// Output arrives in pieces of any size: the line found is the same however it is cut, and a
// line longer than the limit keeps its first bytes without half a character at the end.
TEST(FirstErrorLine, FindsTheSameLineWhateverPiecesTheOutputComesIn) {
    const std::string longLine = std::string(FirstErrorLine::maximumBytes - 1, 'x') + "\xC3\xA9" + "tail";
    const struct {
        const char* name;
        std::string output;
        std::optional<std::string> line;
    } cases[] = {
        {"nothing", "", std::nullopt},
        {"only blank and informational lines",
         "\n  \ncom.tarnquill.oculant[App] info: Starting.\n", std::nullopt},
        {"the application's error wins over an earlier other line",
         "warning\r\ncom.tarnquill.oculant[Shell] error:   Startup failed.  \n", "Startup failed."},
        {"the application's start failure wins over an earlier other line",
         "QStandardPaths: a warning\nOculant couldn't start: No room.\n", "Oculant couldn't start: No room."},
        {"a line that only looks like a log line counts as written",
         "com.tarnquill.oculant error: not ours\n", "com.tarnquill.oculant error: not ours"},
        {"an empty error message does not count",
         "com.tarnquill.oculant[App] error: \nreason\n", "reason"},
        {"a long line is cut before a character it would split", longLine + "\n",
         std::string(FirstErrorLine::maximumBytes - 1, 'x')},
    };
    for (const auto& c : cases)
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.output.size() + 1}) {
            FirstErrorLine lines;
            for (std::size_t at = 0; at < c.output.size(); at += piece)
                lines.take(std::string_view(c.output).substr(at, piece));
            lines.finish();
            EXPECT_EQ(lines.line(), c.line) << c.name << ", pieces of " << piece;
        }
}
