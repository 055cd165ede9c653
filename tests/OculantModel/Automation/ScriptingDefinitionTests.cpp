/*
 * Checks that the scripting definition shipped in the test bundle's Resources folder is byte for
 * byte the text ScriptingDefinition::text() builds, and that the bundle's Info declares that file
 * and enables scripting. It also runs every row of scriptCommands through
 * OculantScriptCommand::perform against a model set up so that each command can succeed. Each
 * reply must come back without error and with the value kind its row declares.
 */
#include "OculantModel/Automation/AutomationService.h"
#include "OculantModel/Automation/OculantScriptCommand.h"
#include "OculantModel/Automation/ScriptingDefinition.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The build passes the bundle's MacOS folder, and its parent is the Contents folder that holds
// Resources and Info.
const std::filesystem::path bundleContents = std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS).parent_path();

} // namespace

TEST(ScriptingDefinition, TheBundleShipsTheDefinitionWrittenFromTheCommandTable) {
    const auto file = bundleContents / "Resources" / ScriptingDefinition::fileName;
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    // Any edit to the command table must also regenerate the shipped file, or this comparison
    // fails.
    EXPECT_EQ(readFile(file), ScriptingDefinition::text());

    // The bundle says it is scriptable with that file.
    const auto info = ApplicationBundle(bundleContents).info();
    // The Info value must name the same file name the code reads, not just any definition.
    EXPECT_EQ(info.value("OSAScriptingDefinition", JSON()), JSON(std::string(ScriptingDefinition::fileName)));
    EXPECT_EQ(info.value("NSAppleScriptEnabled", JSON()), JSON(true));
}

TEST(ScriptingDefinition, EveryCommandAnswersWithTheResultItsRowDeclares) {
    // Maps a declared result type to the value kind a reply carries. none leaves the switch and
    // falls through to Kind::none.
    const auto kindOf = [](ScriptResultType type) {
        switch (type) {
        case ScriptResultType::boolean: return ScriptValue::Kind::boolean;
        case ScriptResultType::integer: return ScriptValue::Kind::integer;
        case ScriptResultType::none: break;
        }
        return ScriptValue::Kind::none;
    };
    // A fresh fixture per command, so a command that stops or changes the hold cannot affect the
    // next one.
    for (const auto& command : scriptCommands) {
        SCOPED_TRACE(std::string(command.name));
        // One hold that closed lid may target, and a closed-lid state that answers.
        ModelFixture f;
        auto model = f.make();
        model->begin();
        // Lets the model's start-up work finish before the hold is added.
        f.executor.runPending();
        // A 60-second hold, so that commands acting on a hold, such as closed lid, have one to
        // target.
        model->holds().start(60, false);
        // A ready permission and a helper with a readback let closed-lid commands answer instead
        // of failing with an unknown state.
        f.closedLidPermission->permission = ClosedLidPermissionState::ready;
        f.closedLid->helper = HelperState{};
        f.closedLid->helper->readback = {false, false};
        AutomationService service(f.executor, f.clock, f.user);
        service.bind(model);

        std::vector<OculantScriptCommand::Reply> replies;
        OculantScriptCommand::perform(service, true, scriptEventClass, eventID(command.operation), nullptr,
                                      [&](OculantScriptCommand::Reply reply) { replies.push_back(reply); });
        f.executor.runPending();
        ASSERT_EQ(replies.size(), 1u);
        // A nonzero error number fails the row and prints the error text.
        EXPECT_EQ(replies[0].errorNumber, 0) << replies[0].errorString;
        EXPECT_EQ(replies[0].value.kind, kindOf(command.result));
    }
}
