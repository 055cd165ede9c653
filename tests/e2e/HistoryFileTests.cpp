#include "e2e/Scratch.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// The application with its errors logged, in fresh folders.
struct HistoryRoad : Scratch {
    std::unique_ptr<Subprocess> app;

    HistoryRoad() : Scratch(Variables{{"OCULANT_LOG", "error"}}) {}

    void launch() {
        app = std::make_unique<Subprocess>(bundleProgram("OculantApp"), std::vector<std::string>{},
                                           environment);
        ASSERT_TRUE(waitFor([&] { return status().has_value(); }, 10)) << app->standardError();
    }

    ProcessResult oculant(const std::vector<std::string>& arguments) const {
        return runProcess(bundleProgram("oculant"), arguments, environment, 20);
    }
};

} // namespace

// A history.jsonl that cannot be read at start, or saved while the application runs (a folder in
// its place, which root cannot write through either), leaves sessions unrecorded: `oculant status`
// says so, and so does the application's log, instead of nothing but the statistics page. What
// stands there is left as it was.
TEST(HistoryEndToEnd, HistoryThatCannotBeReadOrSavedIsSaid) {
    const struct {
        const char* name;
        bool beforeStart;
        const char* said;
    } cases[] = {
        {"unreadable at start", true, "Couldn't load history: "},
        {"unwritable while running", false, "Couldn't save history: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryRoad road;
        const auto file = road.state / "history.jsonl";
        const auto blockHistory = [&] {
            std::filesystem::remove(file);
            std::filesystem::create_directories(file);
            writeFile(file / "inside", "kept");
        };
        if (c.beforeStart)
            blockHistory();
        ASSERT_NO_FATAL_FAILURE(road.launch());
        if (!c.beforeStart)
            blockHistory();
        const auto on = road.oculant({"on", "--for", "1h", "--label", "X"});
        ASSERT_EQ(on.exitStatus, 0) << on.standardError;
        const auto off = road.oculant({"off", "--label", "X"});
        ASSERT_EQ(off.exitStatus, 0) << off.standardError;

        std::string status;
        EXPECT_TRUE(waitFor(
            [&] {
                status = road.oculant({"status"}).standardOutput;
                return status.find(c.said) != std::string::npos;
            },
            10))
            << status;
        EXPECT_NE(status.find(file.string()), std::string::npos) << status;
        EXPECT_TRUE(waitFor([&] { return road.app->standardError().find(c.said) != std::string::npos; }, 10))
            << road.app->standardError();
        EXPECT_EQ(readFile(file / "inside"), "kept");
    }
}
