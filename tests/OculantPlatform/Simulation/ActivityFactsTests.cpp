/*
 * Tests the simulated Mac's activity facts: the reader types for applications, displays and idle
 * time, each of which decodes one JSON file under a simulated root, and the oculant-sim program
 * that writes those files. The reader tests write each file directly through Root and expect an
 * empty optional both when the file is missing and when any field breaks a rule. The verb test
 * runs the built oculant-sim with --root and with OCULANT_SIM_ROOT taken out of its environment.
 * It checks each verb's exit status and the file that verb leaves, and it checks that init removes
 * the facts again.
 */
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedApplications.h"
#include "OculantPlatform/Simulation/SimulatedDisplays.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedIdle.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <ctime>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Owns a temporary directory used as the simulated root; write puts text at the path
// SimulatedFacts::file gives for a group, which is where the readers look.
struct Root {
    TempDir dir;
    SimulatedRoot path() const { return dir.path(); }
    void write(std::string_view group, const std::string& text) {
        writeFile(SimulatedFacts::file(dir.path(), group), text);
    }
};

} // namespace

TEST(SimulatedActivityFacts, ApplicationsDecodeStrictly) {
    Root root;
    // With no file yet, absence comes back as an empty optional, not as an error.
    EXPECT_FALSE(SimulatedApplications::read(root.path()).has_value());
    root.write("applications", R"({"running": ["com.example.mail", "com.example.editor"], "frontmost": "com.example.mail"})");
    // Reading does not keep the written order: the expected value lists the running ids
    // alphabetically.
    EXPECT_EQ(SimulatedApplications::read(root.path()),
              (SimulatedApplications{{"com.example.editor", "com.example.mail"}, "com.example.mail"}));

    // Each text breaks one rule: a frontmost id that isn't running, an empty id or one holding a
    // newline, running given as a string, an unknown key, a missing key.
    const char* invalid[] = {
        R"({"running": [], "frontmost": "com.example.mail"})", // the frontmost one must run
        R"({"running": [""], "frontmost": null})",
        R"({"running": ["a\nb"], "frontmost": null})",
        R"({"running": "com.example.mail", "frontmost": null})",
        R"({"running": [], "frontmost": null, "extra": 1})",
        R"({"running": []})",
    };
    for (const char* text : invalid) {
        root.write("applications", text);
        EXPECT_FALSE(SimulatedApplications::read(root.path()).has_value()) << text;
    }
}

TEST(SimulatedActivityFacts, DisplaysAndIdle) {
    Root root;
    EXPECT_FALSE(SimulatedDisplays::read(root.path()).has_value());
    root.write("displays", R"({"count": 3, "external": 2, "mirrored": true})");
    // List takes count, external and mirrored in that order.
    EXPECT_EQ(SimulatedDisplays::read(root.path()), (SimulatedDisplays::List{3, 2, true}));
    // When all three are null the displays can't be known, and that reads as absent.
    root.write("displays", R"({"count": null, "external": null, "mirrored": null})");
    EXPECT_FALSE(SimulatedDisplays::read(root.path()).has_value());
    // Rejected: a count of 33, more external displays than displays, and a null mixed with values.
    for (const char* text : {R"({"count": 33, "external": 0, "mirrored": false})",
                             R"({"count": 1, "external": 2, "mirrored": false})",
                             R"({"count": 1, "external": null, "mirrored": false})"}) {
        root.write("displays", text);
        EXPECT_FALSE(SimulatedDisplays::read(root.path()).has_value()) << text;
    }

    // With lastInput at 1799999940.5 and now at 1800000000, idle is 59.5 seconds; at now + 60 it
    // is 119.5 from the same file, since only the moment of input is stored.
    const Date now = Date::fromUnix(1'800'000'000);
    EXPECT_FALSE(SimulatedIdle::idleSeconds(root.path(), now).has_value());
    root.write("idle", R"({"lastInput": 1799999940.5})");
    EXPECT_DOUBLE_EQ(SimulatedIdle::idleSeconds(root.path(), now).value_or(-1), 59.5);
    EXPECT_DOUBLE_EQ(SimulatedIdle::idleSeconds(root.path(), now.adding(60)).value_or(-1),
                     119.5); // it grows by itself
    root.write("idle", R"({"lastInput": null})");
    EXPECT_FALSE(SimulatedIdle::idleSeconds(root.path(), now).has_value());
}

TEST(SimulatedActivityFacts, SimulatorVerbs) {
    TempDir scratch;
    const auto root = scratch / "mac";
    const auto program = std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "bin/oculant-sim";
    // With OCULANT_SIM_ROOT removed, --root is the only way the program learns its root.
    const auto environment = environmentWith({{"OCULANT_SIM_ROOT", std::nullopt}});
    auto sim = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--root", root.string()});
        return runProcess(program, arguments, environment).exitStatus;
    };
    auto fact = [&](const std::string& group) {
        const auto file = root / "facts" / (group + ".json");
        // Reparsing and writing with sorted keys in compact form makes the comparison ignore the
        // program's own key order and spacing; a missing file gives an empty string.
        return std::filesystem::exists(file) ? writeJSON(parseJSON(readFile(file)), {.sortKeys = true}) : "";
    };
    ASSERT_EQ(runProcess(program, {"init", root.string()}, environment).exitStatus, 0);
    EXPECT_EQ(fact("applications"), "");

    struct Step {
        std::vector<std::string> arguments;
        int status;
        const char* group;
        const char* after; // the file's compact JSON afterwards
    };
    // The steps run in order, and each starts from the files the previous one left; a refused
    // step, 1 for naming an app that isn't running and 2 for arguments that don't parse or break a
    // rule, must leave the file as it was.
    const Step steps[] = {
        {{"app", "launch", "com.example.mail"}, 0, "applications", R"({"frontmost":null,"running":["com.example.mail"]})"},
        {{"app", "launch", "com.example.editor", "--front"}, 0, "applications",
         R"({"frontmost":"com.example.editor","running":["com.example.editor","com.example.mail"]})"},
        {{"app", "front", "com.example.absent"}, 1, "applications",
         R"({"frontmost":"com.example.editor","running":["com.example.editor","com.example.mail"]})"},
        {{"app", "quit", "com.example.editor"}, 0, "applications", R"({"frontmost":null,"running":["com.example.mail"]})"},
        {{"app", "front", "com.example.mail"}, 0, "applications", R"({"frontmost":"com.example.mail","running":["com.example.mail"]})"},
        {{"app", "front", "none"}, 0, "applications", R"({"frontmost":null,"running":["com.example.mail"]})"},
        {{"app", "quit", "com.example.editor"}, 1, "applications", R"({"frontmost":null,"running":["com.example.mail"]})"},
        {{"app", "launch", "com.example.mail", "--back"}, 2, "applications", R"({"frontmost":null,"running":["com.example.mail"]})"},
        {{"displays", "2", "--external", "1", "--mirrored"}, 0, "displays", R"({"count":2,"external":1,"mirrored":true})"},
        {{"displays", "1", "--external", "2"}, 2, "displays", R"({"count":2,"external":1,"mirrored":true})"},
        {{"displays", "33"}, 2, "displays", R"({"count":2,"external":1,"mirrored":true})"},
        {{"displays", "unavailable"}, 0, "displays", R"({"count":null,"external":null,"mirrored":null})"},
        {{"idle", "none"}, 0, "idle", R"({"lastInput":null})"},
        {{"idle", "-5"}, 2, "idle", R"({"lastInput":null})"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(sim(step.arguments), step.status) << step.arguments[0] << " " << step.arguments[1];
        EXPECT_EQ(fact(step.group), step.after) << step.arguments[0] << " " << step.arguments[1];
    }

    // The idle time counts from the moment the verb ran.
    const double before = static_cast<double>(::time(nullptr));
    ASSERT_EQ(sim({"idle", "120"}), 0);
    const double lastInput = json::number(parseJSON(readFile(root / "facts/idle.json"))["lastInput"]);
    EXPECT_NEAR(before - 120, lastInput, 5.0);

    // init resets these facts to their absence.
    ASSERT_EQ(runProcess(program, {"init", root.string()}, environment).exitStatus, 0);
    EXPECT_EQ(fact("applications"), "");
    EXPECT_EQ(fact("displays"), "");
}
