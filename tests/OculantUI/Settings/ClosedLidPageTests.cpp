/*
 * Checks the Closed Lid settings page through a settings window whose closed-lid services are
 * fakes the tests steer directly. The fixture starts two command-line holds with the permission
 * ready, so each hold has a switch in the order the holds were started. Tests change the fakes
 * (errors, busy flags, helper state, migration records), rebuild the page with `refreshPage`, and
 * read back the widgets, the settings file and the saved holds. Screenshots are taken in light and
 * dark palettes, and some tests compare widget positions to show that a layout change does not
 * shift the switches.
 */
#include "OculantCore/Holds/StateStore.h"
#include "OculantModel/Settings/ClosedLidContent.h"
#include "OculantModel/SettingsFile.h"
#include "OculantUI/Settings/SettingsPageView.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/AppPalette.h"
#include "support/Screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <algorithm>

using namespace oculant;
using namespace oculant::test;

namespace {

// The Closed Lid page shown in a settings window, with the permission set up and two holds.
struct ClosedLidWindow : SettingsWindowFixture {
    // The ModelFixture callback runs before the model is built; the assignments after it are to
    // fakes that the page reads when it refreshes.
    ClosedLidWindow()
        : SettingsWindowFixture(
              [](ModelFixture& fixture) { onboarded(fixture); },
              builtBundle) {
        // On mains power with the permission ready, the page offers the per-hold switches instead
        // of asking for setup.
        f.power.onBattery = false;
        f.closedLidPermission->permission = ClosedLidPermissionState::ready;
        // Two holds give two switches, at index 0 and index 1 in start order.
        EXPECT_TRUE(f.startFromCommandLine(*model, "Nightly backup"));
        EXPECT_TRUE(f.startFromCommandLine(*model, "Render farm"));
        window->navigation().show(SettingsPage::closedLid);
        window->present();
        settle();
    }

    // Copies Qt's list into a `std::vector`; callers look this up again after every settle instead
    // of keeping earlier pointers.
    std::vector<QCheckBox*> holdSwitches() const {
        auto found = window->findChildren<QCheckBox*>(QStringLiteral("closedLidHoldSwitch"));
        return {found.begin(), found.end()};
    }
    // `at` throws on a bad index, and the stored value may be unset, which is why callers often
    // use `value_or(false)`.
    std::optional<bool> savedClosedLid(std::size_t index) {
        return f.savedHolds().holds.at(index).closedLid;
    }
    // Makes the page reread the fakes changed since the last refresh; without it, changes to
    // `f.closedLid` and `f.closedLidPermission` would not show.
    void refreshPage() {
        content().pageView()->refresh();
        settle();
    }
};

} // namespace

TEST(ClosedLidPage, HoldSwitchTurnsClosedLidOnAndARefusalSpringsBack) {
    ClosedLidWindow w;
    ASSERT_EQ(w.content().pageView()->objectName().toStdString(), "closedLidPage");
    auto switches = w.holdSwitches();
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0]->accessibleName().toStdString(), "Work with lid closed for Nightly backup");
    EXPECT_FALSE(switches[0]->isChecked());

    // A refusal leaves the hold as it was, and the switch shows it.
    const std::string refusal = "Closed-lid mode couldn't start: the lid service refused.";
    // The controller fake refuses enabling with this text, which must reach the model's message
    // unchanged.
    w.f.closedLid->enableError = refusal;
    switches[1]->click();
    w.settle();
    // The switch is checked on click and must return to off once the refusal arrives, matching the
    // saved hold.
    EXPECT_FALSE(w.holdSwitches()[1]->isChecked());
    EXPECT_FALSE(w.savedClosedLid(1).value_or(false));
    EXPECT_EQ(w.model->message(), refusal);

    // Clearing the error lets the next enable succeed, and only hold 0 is saved with closed lid
    // on.
    w.f.closedLid->enableError.reset();
    w.holdSwitches()[0]->click();
    w.settle();
    EXPECT_EQ(w.savedClosedLid(0), true);
    EXPECT_FALSE(w.savedClosedLid(1).value_or(false));
    EXPECT_TRUE(w.holdSwitches()[0]->isChecked());

    // Turning it off again goes through the model too.
    w.holdSwitches()[0]->click();
    w.settle();
    EXPECT_FALSE(w.savedClosedLid(0).value_or(false));
    EXPECT_FALSE(w.holdSwitches()[0]->isChecked());
}

TEST(ClosedLidPage, APendingOperationDisablesItsControlsButNotDismiss) {
    ClosedLidWindow w;
    // Needing repair, a failed recovery and an older helper awaiting restore together bring up all
    // five operation buttons named below, plus the dismiss button.
    w.f.closedLidPermission->permission = ClosedLidPermissionState::needsRepair;
    w.f.closedLidPermission->recoveryState = ClosedLidSessionGuard::Recovery::failed("pmset said no.");
    w.f.helperMigration->migrationRecord =
        HelperMigrationRecord{HelperMigrationRecord::Outcome::needsRestore, "Sleep is still off.", Date()};
    w.refreshPage();
    const QString operations[] = {QStringLiteral("closedLidSetUp"), QStringLiteral("closedLidRemove"),
                                  QStringLiteral("closedLidRefresh"), QStringLiteral("closedLidRecoveryRestore"),
                                  QStringLiteral("closedLidOlderHelperRestore")};
    // Operation buttons and hold switches follow `enabled`; dismiss must stay enabled in every
    // case, because it only clears a record and starts no operation.
    const auto expectEnabled = [&](bool enabled) {
        for (const auto& name : operations) {
            const auto* button = w.button(name);
            ASSERT_NE(button, nullptr) << name.toStdString();
            EXPECT_EQ(button->isEnabled(), enabled) << name.toStdString();
        }
        for (const auto* control : w.holdSwitches())
            EXPECT_EQ(control->isEnabled(), enabled);
        EXPECT_TRUE(w.button(QStringLiteral("closedLidOlderHelperDismiss"))->isEnabled());
    };
    EXPECT_EQ(w.button(QStringLiteral("closedLidSetUp"))->text().toStdString(), "Repair");
    expectEnabled(true);
    // Each busy source is tried alone (first the permission, then the controller), so either one
    // on its own must disable everything.
    for (const auto& [permissionBusy, controllerBusy] : {std::pair{true, false}, {false, true}}) {
        w.f.closedLidPermission->isBusy = permissionBusy;
        w.f.closedLid->isBusy = controllerBusy;
        w.refreshPage();
        expectEnabled(false);
    }
    // The permission flag is already false from the last pass, so clearing the controller flag
    // makes nothing busy.
    w.f.closedLid->isBusy = false;
    w.refreshPage();
    expectEnabled(true);

    w.button(QStringLiteral("closedLidOlderHelperDismiss"))->click();
    w.settle();
    // Dismissing clears the migration record in the fake, and its panel leaves the page.
    EXPECT_FALSE(w.f.helperMigration->migrationRecord);
    EXPECT_EQ(w.find(QStringLiteral("closedLidOlderHelper")), nullptr);

    w.button(QStringLiteral("closedLidRecoveryRestore"))->click();
    w.settle();
    const auto& calls = w.f.closedLidPermission->calls;
    // Restore is passed on to the permission fake as a `restoreNormalSleep` call.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "restoreNormalSleep"), calls.end());
}

TEST(ClosedLidPage, ShowingThePageChecksThePermissionAndPickersStoreIntegers) {
    ClosedLidWindow w;
    // Counts only `refresh` calls, so other calls on the permission fake do not affect the
    // comparison.
    const auto refreshes = [&] {
        const auto& calls = w.f.closedLidPermission->calls;
        return std::count(calls.begin(), calls.end(), "refresh");
    };
    const auto before = refreshes();
    w.window->navigation().show(SettingsPage::overview);
    w.settle();
    w.window->navigation().show(SettingsPage::closedLid);
    w.settle();
    // Coming back to the page asks for exactly one fresh permission check.
    EXPECT_EQ(refreshes(), before + 1);

    auto* floor = w.find<QComboBox>(QStringLiteral("closedLidBatteryFloor"));
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->currentText().toStdString(), "20%");
    const int forty = floor->findText(QStringLiteral("40%"));
    ASSERT_GE(forty, 0);
    floor->setCurrentIndex(forty);
    // `activated` is the user-choice signal, and `setCurrentIndex` does not emit it, so the test
    // emits it to trigger the save.
    emit floor->activated(forty);
    w.settle();
    // The text "40%" is stored as the integer 40, not as text.
    EXPECT_EQ(SettingsFile(w.f.state.path()).load().settings.closedLidBatteryFloor, 40);

    auto* minutes = w.find<QComboBox>(QStringLiteral("closedLidBatteryMinutes"));
    const int ninety = minutes->findText(QStringLiteral("1h 30m"));
    // 90 minutes is not among the choices offered, while "2h 0m" is offered and saves as 120
    // minutes.
    EXPECT_EQ(ninety, -1);
    const int twoHours = minutes->findText(QStringLiteral("2h 0m"));
    emit minutes->activated(twoHours);
    w.settle();
    EXPECT_EQ(SettingsFile(w.f.state.path()).load().settings.closedLidBatteryMinutes, 120);

    w.find<QCheckBox>(QStringLiteral("closedLidURLAutomation"))->click();
    w.settle();
    EXPECT_TRUE(SettingsFile(w.f.state.path()).load().settings.closedLidURLAutomation);
}

// Arming a hold brings the controller's rows and changes the status row; nothing above the
// holds' switches moves, so the switch just clicked stays under the pointer, and the banner
// that a message brings moves nothing either.
TEST(ClosedLidPage, ArmingAHoldKeepsTheSwitchesWhereTheyWere) {
    ClosedLidWindow w;
    // Each switch's top-left corner in window coordinates, so a shift anywhere above it changes
    // the result.
    const auto positions = [&w] {
        std::vector<QPoint> found;
        for (QCheckBox* control : w.holdSwitches())
            found.push_back(control->mapTo(w.window.get(), QPoint(0, 0)));
        return found;
    };
    const auto before = positions();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(w.find(QStringLiteral("closedLidPowerSetting")), nullptr);

    w.holdSwitches()[0]->click();
    w.settle();
    // An enabled helper whose readback confirms sleep is disabled, with the lid open, is what
    // makes the page show the controller's rows.
    HelperState state;
    state.enabled = true;
    state.readback.effectiveDisabled = true;
    state.readback.storedDisabled = true;
    state.environment.lidClosed = false;
    w.f.closedLid->helper = state;
    w.refreshPage();
    ASSERT_NE(w.find(QStringLiteral("closedLidPowerSetting")), nullptr) << "the controller's rows came";
    ASSERT_TRUE(w.holdSwitches()[0]->isChecked());
    EXPECT_EQ(positions(), before);

    // The message brings up the attention box, and the switches must still be where they started.
    w.model->setMessage("Closed-lid is armed for Nightly backup.");
    w.settle();
    ASSERT_TRUE(w.find(QStringLiteral("settingsAttentionBox"))->isVisible());
    EXPECT_EQ(positions(), before);
}

TEST(ClosedLidPage, ScreenshotWithPermissionSetUpAndTwoHolds) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    ClosedLidWindow w;
    w.holdSwitches()[0]->click();
    w.settle();
    HelperState state;
    state.enabled = true;
    state.readback.effectiveDisabled = true;
    state.readback.storedDisabled = true;
    state.environment.lidClosed = false;
    w.f.closedLid->helper = state;
    w.refreshPage();
    ASSERT_NE(w.find(QStringLiteral("closedLidPowerSetting")), nullptr);
    // "On, confirmed" comes from the enabled, confirmed helper state, and "Open" from `lidClosed =
    // false`.
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("closedLidPowerSettingValue"))->text().toStdString(), "On, confirmed");
    EXPECT_EQ(w.find<QLabel>(QStringLiteral("closedLidLidValue"))->text().toStdString(), "Open");
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshots, "settings-closed-lid"));
    auto* page = w.find(QStringLiteral("settingsPageAreaContent"));
    EXPECT_TRUE(saveScreenshot(page->grab().toImage(), screenshots, "settings-closed-lid-page"));
}

// The limits note as the page logic has it, in light and dark.
TEST(ClosedLidPage, TheLimitsNoteInLightAndDark) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    for (const bool dark : {false, true}) {
        const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
        // The window is built inside the palette's scope, so its widgets are created under that
        // palette.
        ClosedLidWindow w;
        auto* page = w.find(QStringLiteral("settingsPageAreaContent"));
        ASSERT_NE(page, nullptr);
        const auto labels = page->findChildren<QLabel*>();
        // Passes if any label anywhere on the page shows the note text exactly.
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text().toStdString() == ClosedLidContent::limitsNote;
        }));
        std::filesystem::create_directories(screenshots);
        EXPECT_TRUE(saveScreenshot(page->grab().toImage(), screenshots,
                                   dark ? "settings-closed-lid-page-dark" : "settings-closed-lid-page-light"));
    }
}

// A tab or a direction override in a hold's label shows as a visible stand-in in its row and its
// switch's name, in light and dark: the row keeps one line and the text its order.
TEST(ClosedLidPage, HoldLabelsShowControlAndDirectionCharactersInertly) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
        // The callback saves the holds to the state store before the model is built, so the model
        // loads them at start instead of starting them through a command.
        SettingsWindowFixture w(
            [](ModelFixture& f) {
                onboarded(f);
                EngineSnapshot snapshot;
                snapshot.holds.push_back(f.savedHold(HoldSource::manual, 1200, "Build\tnightly"));
                snapshot.holds.push_back(f.savedHold(HoldSource::manual, 1200, "\u202E(20m left)"));
                StateStore(f.state.path()).save(snapshot);
            },
            builtBundle);
        w.window->navigation().show(SettingsPage::closedLid);
        w.window->present();
        w.settle();
        const auto switches = w.window->findChildren<QCheckBox*>(QStringLiteral("closedLidHoldSwitch"));
        ASSERT_EQ(switches.size(), 2);
        // The tab and the direction override must not reach the widgets raw; both the switch's
        // name and the row's title show these replaced texts.
        const QString shown[] = {QStringLiteral("Build\u2409nightly"), QStringLiteral("\uFFFD(20m left)")};
        for (qsizetype index = 0; index < 2; ++index) {
            QCheckBox* control = switches[index];
            EXPECT_EQ(control->accessibleName(), QStringLiteral("Work with lid closed for ") + shown[index]);
            SettingsRow* row = nullptr;
            // Walks up from the switch through its parent widgets to the first `SettingsRow` that
            // contains it.
            for (QWidget* at = control; at && !row; at = at->parentWidget())
                row = qobject_cast<SettingsRow*>(at);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->titleLabel()->text(), shown[index]);
        }
        std::filesystem::create_directories(screenshots);
        auto* page = w.find(QStringLiteral("settingsPageAreaContent"));
        EXPECT_TRUE(saveScreenshot(page->grab().toImage(), screenshots,
                                   std::string("settings-closed-lid-control-characters-") + (dark ? "dark" : "light")));
    }
}
