#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Settings/GeneralContent.h"
#include "OculantModel/SettingsError.h"
#include "OculantModel/Shortcuts/HotKeys.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "support/AppModelFixture.h"
#include "support/FakeHotKeys.h"
#include "support/ShortcutModifiers.h"

using namespace oculant;
using namespace oculant::test;

namespace {

// The default toggle key refused before any set was in place: the saved shortcuts are what
// could not be put back, so the text does not call them unchanged.
const std::string defaultRefusal =
    "Meta+Ctrl+Alt+D is unavailable. Some previous shortcuts could not be restored.";

// The application delegate's hot-key glue over a begun model on virtual time: the hot keys
// follow every change of the model, and an assignment goes through them.
struct HotKeysFixture : ModelFixture {
    std::shared_ptr<FakeHotKeys::Record> desktop = std::make_shared<FakeHotKeys::Record>();
    std::shared_ptr<AppModel> model;
    std::unique_ptr<HotKeys> hotKeys;
    int menusOpened = 0;
    int messagesSet = 0;

    void start() {
        model = make();
        hotKeys = std::make_unique<HotKeys>(std::make_unique<FakeHotKeys>(desktop), model);
        hotKeys->openMenu = [this] { ++menusOpened; };
        model->observe([this](ModelField field) {
            if (field == ModelField::change)
                hotKeys->refresh();
            if (field == ModelField::message)
                ++messagesSet;
        });
        asking->shortcuts = [this](const ShortcutMap& set) { return hotKeys->assign(set); };
        hotKeys->refresh();
        model->begin();
        executor.runPending();
    }
    std::optional<double> onlyHoldSeconds() const {
        const auto& holds = model->engine().holds();
        if (holds.size() != 1 || !holds.front().expiry)
            return std::nullopt;
        return holds.front().expiry->since(holds.front().createdAt);
    }
};

} // namespace

TEST(HotKeys, InstallTheStoredSetAndRunTheActions) {
    HotKeysFixture f;
    AppSettings settings;
    settings.shortcuts = {};
    for (const auto action : allShortcutActions)
        settings.shortcuts[action] = AwakeShortcut{static_cast<std::int64_t>(action), control, "K"};
    f.saveSettings(settings);
    f.start();
    ASSERT_EQ(f.desktop->registered.size(), allShortcutActions.size());
    auto pressKey = [&](ShortcutAction action) { ASSERT_TRUE(press(*f.desktop, static_cast<std::int64_t>(action), control)); };

    pressKey(ShortcutAction::start15);
    EXPECT_EQ(f.onlyHoldSeconds(), 900);
    pressKey(ShortcutAction::stop);
    EXPECT_TRUE(f.model->engine().holds().empty());
    pressKey(ShortcutAction::start60);
    EXPECT_EQ(f.onlyHoldSeconds(), 3600);
    pressKey(ShortcutAction::toggleDisplay);
    EXPECT_TRUE(f.model->engine().holds().front().displayAwake);
    pressKey(ShortcutAction::toggle);
    EXPECT_TRUE(f.model->engine().holds().empty());
    pressKey(ShortcutAction::toggle);
    ASSERT_EQ(f.model->engine().holds().size(), 1U);
    EXPECT_FALSE(f.model->engine().holds().front().expiry) << "the default duration is indefinite";
    pressKey(ShortcutAction::startDefault);
    EXPECT_EQ(f.model->engine().holds().size(), 2U);
    pressKey(ShortcutAction::openMenu);
    EXPECT_EQ(f.menusOpened, 1);

    // The model's changes above registered nothing again.
    EXPECT_EQ(f.desktop->registrations, static_cast<int>(allShortcutActions.size()));
}

TEST(HotKeys, StepAsideWhileAShortcutIsRecorded) {
    HotKeysFixture f;
    f.start();
    ASSERT_EQ(f.desktop->registered.size(), 1U);
    f.model->settingsChanges().setShortcutRecording(true);
    EXPECT_TRUE(f.desktop->registered.empty());
    EXPECT_FALSE(f.desktop->handler);
    EXPECT_FALSE(f.hotKeys->bindings().installed());

    f.model->settingsChanges().setShortcutRecording(false);
    ASSERT_EQ(f.desktop->registered.size(), 1U);
    EXPECT_EQ(f.desktop->registered.begin()->second, (FakeHotKeys::Combination{2, 0x1900}));
    EXPECT_TRUE(press(*f.desktop, 2, 0x1900));
    EXPECT_EQ(f.model->engine().holds().size(), 1U);
}

TEST(HotKeys, ARefusedSetIsReportedOnceAndNotRetriedEveryTick) {
    HotKeysFixture f;
    f.desktop->refused = {{2, 0x1900}};
    f.start();
    EXPECT_EQ(f.model->message(), defaultRefusal);
    EXPECT_EQ(f.messagesSet, 1);
    const int registrations = f.desktop->registrations;

    // A hold ticks the model, here five times. (Starting it clears the message, which the refusal
    // then takes again.)
    f.model->holds().start(std::nullopt, false);
    EXPECT_EQ(f.model->message(), defaultRefusal);
    f.messagesSet = 0;
    for (int second = 0; second < 5; ++second) {
        f.executor.advance(1);
        f.model->holds().tick();
    }
    EXPECT_EQ(f.desktop->registrations, registrations);
    EXPECT_EQ(f.messagesSet, 0);
    EXPECT_EQ(f.model->message(), defaultRefusal);

    // Another set is tried at once (and refused for the same key).
    EXPECT_THROW(
        f.model->settingsChanges().assignShortcut(AwakeShortcut{3, command, "F"}, ShortcutAction::stop),
        SettingsError);
    EXPECT_GT(f.desktop->registrations, registrations);
}

// A stored set that fails validation stays as stored and nothing of it is installed; a change of
// another preference writes it back unchanged, a change of the set that makes it worse is
// refused, one that adds no fault is saved but installs nothing while faults remain, and one that
// makes it valid installs it and ends the word that the saved shortcuts were disabled.
TEST(HotKeys, AStoredSetThatFailsValidationIsKeptAndNotInstalled) {
    HotKeysFixture f;
    AppSettings settings;
    settings.shortcuts = {{ShortcutAction::toggle, AwakeShortcut{2, 0x1900, "D"}},
                          {ShortcutAction::stop, AwakeShortcut{2, 0x1900, "D"}}};
    f.saveSettings(settings);
    const JSON storedShortcuts = parseJSON(readFile(f.state / "settings.json"))["shortcuts"];
    f.start();
    EXPECT_EQ(f.model->settings().shortcuts, settings.shortcuts);
    EXPECT_TRUE(f.desktop->registered.empty());
    const std::string disabled =
        "Saved shortcuts were disabled: That shortcut is already assigned to another Oculant action.";
    EXPECT_EQ(f.model->message(), disabled);

    AppSettings changed = f.model->settings();
    changed.countdownFormat = CountdownFormat::endTime;
    f.model->settingsChanges().setSettings(changed);
    EXPECT_EQ(f.model->message(), disabled);
    EXPECT_EQ(parseJSON(readFile(f.state / "settings.json"))["shortcuts"], storedShortcuts);
    EXPECT_TRUE(f.desktop->registered.empty());

    // A third action on the shared key.
    EXPECT_THROW(f.model->settingsChanges().assignShortcut(AwakeShortcut{2, 0x1900, "D"}, ShortcutAction::start15),
                 SettingsError);
    EXPECT_EQ(parseJSON(readFile(f.state / "settings.json"))["shortcuts"], storedShortcuts);

    f.model->settingsChanges().assignShortcut(AwakeShortcut{3, control, "F"}, ShortcutAction::start15);
    EXPECT_TRUE(f.model->settings().shortcuts.contains(ShortcutAction::start15));
    EXPECT_TRUE(f.desktop->registered.empty());
    EXPECT_EQ(f.model->message(), disabled);

    f.model->settingsChanges().assignShortcut(AwakeShortcut{4, control, "G"}, ShortcutAction::stop);
    EXPECT_EQ(f.desktop->registered.size(), 3U);
    EXPECT_FALSE(f.model->message().has_value());
    EXPECT_TRUE(press(*f.desktop, 2, 0x1900));
    EXPECT_EQ(f.model->engine().holds().size(), 1U);
}

// Saved shortcuts that were disabled at start are said to be until the set is mended, also after
// a passing message (an installation's notice) has taken the word for a while; the General page
// marks the toggle's shortcut disabled and points to Hot Keys.
TEST(HotKeys, DisabledSavedShortcutsAreSaidUntilTheSetIsMended) {
    HotKeysFixture f;
    AppSettings settings;
    settings.shortcuts = {{ShortcutAction::toggle, AwakeShortcut{2, 0x1900, "D"}},
                          {ShortcutAction::stop, AwakeShortcut{2, 0x1900, "D"}}};
    f.saveSettings(settings);
    f.start();
    const std::string disabled =
        "Saved shortcuts were disabled: That shortcut is already assigned to another Oculant action.";
    EXPECT_EQ(f.model->status().attention(), disabled);
    EXPECT_TRUE(GeneralContent::shortcutText(f.model->settings().shortcuts).ends_with(" (disabled)"));
    EXPECT_EQ(GeneralContent::shortcutDetail(f.model->settings().shortcuts),
              "Saved shortcuts are disabled: That shortcut is already assigned to another Oculant action. "
              "Fix them in Hot Keys.");

    f.model->setNotice("Installed the command line tool at /tmp/oculant.");
    EXPECT_TRUE(f.model->status().attentionNeedsUser()) << "the shortcut still does nothing";
    f.model->holds().toggle(); // something happens after the notice
    EXPECT_EQ(f.model->status().attention(), disabled);
    EXPECT_TRUE(f.model->status().attentionNeedsUser());

    f.model->settingsChanges().assignShortcut(AwakeShortcut{4, control, "G"}, ShortcutAction::stop);
    EXPECT_EQ(f.model->status().attention(), std::nullopt);
    EXPECT_FALSE(GeneralContent::shortcutDisabled(f.model->settings().shortcuts));
    EXPECT_EQ(GeneralContent::shortcutDetail(f.model->settings().shortcuts),
              "Starts with your default duration, or stops every hold. Change it in Hot Keys.");
}

TEST(HotKeys, WhereTheDesktopGrabsNoKeysNothingIsInstalledAndAnAssignmentIsRefused) {
    HotKeysFixture f;
    f.desktop->available = false;
    f.start();
    f.model->holds().start(std::nullopt, false);
    f.model->holds().tick();
    EXPECT_EQ(f.desktop->registrations, 0);
    EXPECT_FALSE(f.model->message());

    try {
        f.model->settingsChanges().assignShortcut(AwakeShortcut{3, command, "F"}, ShortcutAction::stop);
        ADD_FAILURE() << "assigned";
    } catch (const SettingsError& error) {
        // The first key of the set is refused: the stored toggle key.
        EXPECT_EQ(error.what(), defaultRefusal);
    }
    EXPECT_FALSE(f.model->settings().shortcuts.contains(ShortcutAction::stop));
}
