/*
 * Tests GeneralContent, which maps the launch-at-login status, dock and click options, shortcuts
 * and user-switch settings to the rows of a general settings page. pressLogin is run against a
 * FakeLoginItems wrapped in a LoginItem and a model from ModelFixture. The test checks which
 * service calls were made, the status afterward, and the message left on the model.
 */
#include "OculantModel/Settings/GeneralContent.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

using Status = LoginItemService::Status;

TEST(GeneralContent, LaunchAtLoginRowFollowsTheReportedState) {
    struct Case {
        Status status;
        const char* detail;
        const char* button;
    };
    // notRegistered and notFound read the same and offer the same button, so only enabled and
    // requiresApproval differ.
    const Case cases[] = {
        {Status::enabled, "Enabled.", "Turn off"},
        {Status::requiresApproval, "Waiting for approval in System Settings \u2192 Login Items.", "Open Login Items"},
        {Status::notRegistered, "Off.", "Turn on"},
        {Status::notFound, "Off.", "Turn on"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GeneralContent::loginDetail(c.status), c.detail);
        EXPECT_EQ(GeneralContent::loginButtonTitle(c.status), c.button);
    }
}

TEST(GeneralContent, PressingLaunchAtLogin) {
    struct Case {
        const char* name;
        Status before;
        std::optional<std::string> failure;
        std::vector<std::string> calls;
        Status after;
        std::optional<std::string> message;
    };
    const std::string failed = "Couldn\u2019t update launch at login: disk full";
    // A pending approval opens the settings instead of registering again. A failure keeps the old
    // status and becomes the model message, prefixed with the couldn't-update text.
    const Case cases[] = {
        {"registers", Status::notRegistered, std::nullopt, {"register"}, Status::enabled, std::nullopt},
        {"unregisters", Status::enabled, std::nullopt, {"unregister"}, Status::notRegistered, std::nullopt},
        {"asks for approval without registering again", Status::requiresApproval, std::nullopt, {"settings"},
         Status::requiresApproval, std::nullopt},
        {"failure becomes the message", Status::notRegistered, "disk full", {"register"}, Status::notRegistered,
         failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture and model per case keep one case's message from leaking into the next.
        ModelFixture f;
        auto model = f.make();
        auto service = std::make_unique<FakeLoginItems>();
        // The raw pointer is taken before the move, so the test can still read the calls and
        // status once LoginItem owns the service.
        auto* fake = service.get();
        fake->current = c.before;
        fake->failure = c.failure;
        LoginItem item(std::move(service));
        GeneralContent::pressLogin(item, *model);
        EXPECT_EQ(fake->calls, c.calls);
        EXPECT_EQ(fake->status(), c.after);
        EXPECT_EQ(model->message(), c.message);
    }
}

TEST(GeneralContent, PickersAndShortcut) {
    EXPECT_EQ(pickerTitles(GeneralContent::dockItems()),
              (std::vector<std::string>{"Never", "While a window is open", "Always"}));
    // pickerIndex matches by stored value, so the text "always" selects index 2.
    EXPECT_EQ(pickerIndex(GeneralContent::dockItems(), std::string("always")), 2u);
    // A stored text the picker does not offer selects nothing.
    EXPECT_EQ(pickerIndex(GeneralContent::dockItems(), std::string("sometimes")), std::nullopt);
    // A boolean value works the same way: true selects the second click item.
    EXPECT_EQ(pickerIndex(GeneralContent::clickItems(), true), 1u);

    EXPECT_EQ(GeneralContent::shortcutText(AwakeShortcut::defaults()), "Meta+Ctrl+Alt+D");
    ShortcutMap onlyStop{{ShortcutAction::stop, AwakeShortcut{2, AwakeShortcut::commandModifier, "S"}}};
    // A map holding only the stop shortcut shows "Not assigned", so the displayed text comes from
    // another action's entry.
    EXPECT_EQ(GeneralContent::shortcutText(onlyStop), "Not assigned");
}

TEST(GeneralContent, ResumeOnlyWhileUserSwitchingStops) {
    AppSettings settings;
    settings.resumeOnUserReturn = true;
    // Resuming on the user's return can only be turned on once stopping on a user switch is on,
    // whatever resumeOnUserReturn holds.
    EXPECT_FALSE(GeneralContent::resumeEnabled(settings));
    settings.stopOnUserSwitch = true;
    EXPECT_TRUE(GeneralContent::resumeEnabled(settings));
}
