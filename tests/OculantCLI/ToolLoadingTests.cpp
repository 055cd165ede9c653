#include "CommandTestSupport.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The built tool run with the dynamic loader reporting every library it opens.
struct ToolRun {
    int status = -1;
    std::string out;
    bool loadedICU = false;
};

ToolRun runTool(const std::vector<std::string>& arguments) {
    const auto result = runProcess(std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS) / "oculant", arguments,
                                   environmentWith({{"LD_DEBUG", "files"}}));
    return {result.exitStatus, result.standardOutput, result.standardError.find("libicu") != std::string::npos};
}

} // namespace

// The common commands start without ICU; a clock time in a command loads it, and a printed
// expiry only once, after which the format cache in the state directory answers.
TEST(ToolLoading, ICUOnlyWhereAClockTimeIsReadOrFirstPrinted) {
    CommandFixture fixture;
    const FakeApp app(fixture.endpoint());
    const struct {
        std::vector<std::string> arguments;
        bool loadsICU;
    } steps[] = {
        {{"--help"}, false},
        {{"status"}, false},
        {{"release"}, false}, // refused: needs --id or --label
        {{"agent", "begin"}, false},
        {{"on", "--for", "1h", "--label", "  Build  "}, false},
        {{"status"}, true},  // the first expiry: ICU, then the cache learns the format
        {{"status"}, false}, // from the cache
        {{"on", "--for", "until 23:59"}, true},
        {{"off"}, false},
        {{"status"}, false},
    };
    std::optional<std::string> shownWithICU;
    for (const auto& step : steps) {
        const auto run = runTool(step.arguments);
        std::string name;
        for (const auto& argument : step.arguments)
            name += argument + " ";
        EXPECT_EQ(run.loadedICU, step.loadsICU) << name;
        if (step.arguments == std::vector<std::string>{"status"} && run.out.find("until ") != std::string::npos) {
            // The cached text is ICU's, byte for byte.
            if (shownWithICU) {
                EXPECT_EQ(run.out, *shownWithICU);
            }
            shownWithICU = run.out;
        }
    }
    EXPECT_TRUE(shownWithICU.has_value());
}
