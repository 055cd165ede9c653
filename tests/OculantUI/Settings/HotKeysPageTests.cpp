/*
 * Tests the Hot Keys page and its shortcut recorder sheet end to end. HotKeysPageFixture builds
 * the settings window over a model and wraps the given registering backend in HotKeys. It
 * refreshes those hot keys whenever the model reports a change, routes the model's shortcut
 * assignments through HotKeys::assign, and then shows the page. The tests open a row's recorder,
 * type keys to the sheet's focused widget and press Clear, Save or Cancel. They then check the
 * sheet's captions and hint, the model's recording state, the shortcuts stored in settings.json
 * and what the backend registered. The screenshot tests draw the page and the sheet under light,
 * dark and increased contrast palettes.
 */
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Settings/ShortcutRecorder.h"
#include "OculantModel/Shortcuts/HotKeys.h"
#include "OculantModel/Shortcuts/UnavailableHotKeys.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantUI/Settings/ShortcutRecorderView.h"
#include "OculantUI/Settings/HotKeysPage.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/AppPalette.h"
#include "support/FakeHotKeys.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// This is the modifier mask that Ctrl+Alt records as; it is compared both with stored shortcuts
// and with the fake backend's registrations.
constexpr std::int64_t controlOption = AwakeShortcut::controlModifier | AwakeShortcut::optionModifier;

// The settings window on its Hot Keys page, over a model whose assignments go through the
// application's hot keys on `backend`, as the application delegate wires them.
struct HotKeysPageFixture : SettingsWindowFixture {
    // HotKeys is built in the constructor body, after the base window exists, because it takes the
    // model; the destructor keeps it alive until the window is gone.
    std::unique_ptr<HotKeys> hotKeys;
    // This is the handle returned by observe, kept so the destructor can remove the observer; it
    // stays 0 until then.
    AppModel::ObserverID observer = 0;

    // The hot keys exist before the observer and the assignment hook that call them. The first
    // refresh installs the stored shortcuts before the page is shown.
    explicit HotKeysPageFixture(std::unique_ptr<HotKeyRegistering> backend, const std::function<void(ModelFixture&)>& before = {})
        : SettingsWindowFixture(before, builtResourceBundle()) {
        hotKeys = std::make_unique<HotKeys>(std::move(backend), model);
        observer = model->observe([this](ModelField field) {
            if (field == ModelField::change)
                hotKeys->refresh();
        });
        // A save in the recorder asks the model to assign a whole set. This hook hands the set to
        // the hot keys, and their answer goes back to the model, so a backend that refuses the set
        // also refuses the save.
        f.asking->shortcuts = [this](const ShortcutMap& set) { return hotKeys->assign(set); };
        hotKeys->refresh();
        window->navigation().show(SettingsPage::hotKeys);
        window->present();
        settle();
    }
    ~HotKeysPageFixture() {
        // The window (and a sheet still open) goes while the hot keys still follow the model.
        window.reset();
        QApplication::processEvents();
        // The observer and the hook are removed only after the window is gone, since both capture
        // this fixture and could be called while the sheet closes.
        model->removeObserver(observer);
        f.asking->shortcuts = nullptr;
    }

    QPushButton* rowButton(ShortcutAction action) const {
        // Each row button is named "hotKey_" followed by the action's raw value.
        return find<QPushButton>(QStringLiteral("hotKey_") + QString::fromUtf8(rawValue(action).data()));
    }
    // This is null when no sheet is open, which the tests use to see that Save or Cancel closed
    // it. The helpers below dereference it, so they need an open sheet.
    ShortcutRecorderView* recorder() const { return window->findChild<ShortcutRecorderView*>(); }
    QPushButton* recorderButton(const char* name) const { return recorder()->findChild<QPushButton*>(QString::fromUtf8(name)); }
    std::string captureTitle() const { return recorderButton("shortcutRecorderCapture")->text().toStdString(); }
    std::string hint() const {
        return recorder()->findChild<QLabel*>(QStringLiteral("shortcutRecorderHint"))->text().toStdString();
    }
    // ASSERT inside a void helper only returns from the helper, so the calling test goes on after
    // a failure here.
    void open(ShortcutAction action) {
        rowButton(action)->click();
        settle();
        ASSERT_NE(recorder(), nullptr);
        ASSERT_TRUE(recorder()->isVisible());
    }
    // A key press as the desktop delivers it: to the sheet's widget with the focus.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Falls back to the sheet itself when none of its widgets has the focus.
        QWidget* target = recorder()->focusWidget() ? recorder()->focusWidget() : recorder();
        QTest::keyClick(target, key, modifiers);
        settle();
    }
    std::string settingsFile() const { return readFile(f.state / "settings.json"); }
    JSON storedShortcuts() const { return parseJSON(settingsFile())["shortcuts"]; }
};

// A FakeHotKeys without a shared record, so what it registers cannot be inspected.
std::unique_ptr<HotKeyRegistering> acceptingRegistrar() { return std::make_unique<FakeHotKeys>(); }

void saveStopBinding(ModelFixture& f) {
    AppSettings settings;
    settings.onboardingComplete = true;
    // Seeds a stop binding that the recorder shows as "Meta+D"; the tests use it as the current
    // binding, as a duplicate, and as a file to compare against.
    settings.shortcuts[ShortcutAction::stop] = AwakeShortcut{2, AwakeShortcut::commandModifier, "D"};
    f.saveSettings(settings);
}

} // namespace

TEST(HotKeysPage, RecordSaveThenClearSave) {
    HotKeysPageFixture p(acceptingRegistrar());
    EXPECT_EQ(p.rowButton(ShortcutAction::stop)->text().toStdString(), "Record shortcut\u2026");
    p.open(ShortcutAction::stop);
    // Opening the sheet puts the model's settings changes into shortcut recording; Save and Cancel
    // end it again.
    EXPECT_TRUE(p.model->settingsChanges().shortcutRecording());
    EXPECT_EQ(p.captureTitle(), "Press a key combination\u2026");
    EXPECT_FALSE(p.recorderButton("shortcutRecorderSave")->isEnabled());

    p.type(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(p.captureTitle(), "Ctrl+Alt+K");
    // Save is enabled only once a combination has been captured.
    ASSERT_TRUE(p.recorderButton("shortcutRecorderSave")->isEnabled());
    p.recorderButton("shortcutRecorderSave")->click();
    p.settle();
    EXPECT_EQ(p.recorder(), nullptr);
    EXPECT_FALSE(p.model->settingsChanges().shortcutRecording());
    const JSON stop = AwakeShortcut{40, controlOption, "K"}.toJSON();
    const JSON stored = p.storedShortcuts();
    // The stored shortcuts alternate an action name with its shortcut, so the element after "stop"
    // is the stop binding.
    const auto at = std::find(stored.begin(), stored.end(), JSON("stop"));
    ASSERT_NE(at, stored.end()) << stored.dump();
    EXPECT_EQ(*(at + 1), stop);
    EXPECT_EQ(p.rowButton(ShortcutAction::stop)->text().toStdString(), "Ctrl+Alt+K");
    EXPECT_EQ(p.rowButton(ShortcutAction::stop)->accessibleName().toStdString(), "Shortcut for Stop all and pause automation");

    p.open(ShortcutAction::stop);
    p.recorderButton("shortcutRecorderClear")->click();
    EXPECT_EQ(p.captureTitle(), "Not assigned");
    p.recorderButton("shortcutRecorderSave")->click();
    p.settle();
    EXPECT_EQ(p.recorder(), nullptr);
    const JSON cleared = p.storedShortcuts();
    // Clear followed by Save removes the action's entry from the file, and it does not store an
    // empty binding.
    EXPECT_EQ(std::find(cleared.begin(), cleared.end(), JSON("stop")), cleared.end()) << cleared.dump();
    EXPECT_EQ(p.rowButton(ShortcutAction::stop)->text().toStdString(), "Record shortcut\u2026");
    EXPECT_EQ(p.rowButton(ShortcutAction::stop)->accessibleDescription().toStdString(), "Not assigned");
}

TEST(HotKeysPage, TheNullBackendRefusesAndTheFileStays) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    // The backend refuses every grab, so assigning the set fails while the seeded stop binding
    // gives a file to compare against.
    HotKeysPageFixture p(std::make_unique<UnavailableHotKeys>("no key grabs here"), saveStopBinding);
    const std::string before = p.settingsFile();
    p.open(ShortcutAction::start15);
    p.type(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    p.recorderButton("shortcutRecorderSave")->click();
    p.settle();
    // After the refusal the sheet stays open with an "is unavailable" hint. Capture has stopped,
    // but the model is still in shortcut recording, and settings.json is byte for byte unchanged.
    ASSERT_NE(p.recorder(), nullptr);
    EXPECT_NE(p.hint().find(" is unavailable. "), std::string::npos) << p.hint();
    EXPECT_TRUE(p.model->settingsChanges().shortcutRecording());
    EXPECT_FALSE(p.recorder()->recorder().recording());
    EXPECT_EQ(p.settingsFile(), before);
    EXPECT_FALSE(p.model->settings().shortcuts.contains(ShortcutAction::start15));

    EXPECT_TRUE(saveScreenshot(*p.recorder(), screenshotFolder(), "settings-hot-keys-recorder-error"));

    // Only Cancel ends the shortcut recording state after a refused save.
    p.recorderButton("shortcutRecorderCancel")->click();
    p.settle();
    EXPECT_EQ(p.recorder(), nullptr);
    EXPECT_FALSE(p.model->settingsChanges().shortcutRecording());
}

TEST(HotKeysPage, KeysWhileRecording) {
    HotKeysPageFixture p(acceptingRegistrar(), saveStopBinding);
    // Return at once ends recording on the binding; Save keeps it.
    p.open(ShortcutAction::stop);
    // Return with nothing typed ends capture on the current binding, Meta+D. A second Return then
    // saves it unchanged and closes the sheet.
    p.type(Qt::Key_Return);
    EXPECT_EQ(p.captureTitle(), "Meta+D");
    EXPECT_NE(p.recorder(), nullptr);
    p.type(Qt::Key_Return);
    EXPECT_EQ(p.recorder(), nullptr);
    EXPECT_EQ(p.model->settings().shortcuts.at(ShortcutAction::stop), (AwakeShortcut{2, AwakeShortcut::commandModifier, "D"}));

    // A plain letter is refused; Escape with Control held closes without saving.
    const std::string before = p.settingsFile();
    p.open(ShortcutAction::stop);
    // A letter without Ctrl or Meta is refused with a hint while capture goes on; Escape, even
    // with Control held, then closes the sheet.
    p.type(Qt::Key_A);
    EXPECT_EQ(p.hint(), "Include Ctrl or Meta with a key.");
    EXPECT_TRUE(p.recorder()->recorder().recording());
    p.type(Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(p.recorder(), nullptr);
    EXPECT_FALSE(p.model->settingsChanges().shortcutRecording());
    EXPECT_EQ(p.settingsFile(), before);

    // Tab ends recording and moves the focus instead of being recorded.
    p.open(ShortcutAction::stop);
    // The focus is put on the capture button so that Tab has a widget to move away from.
    p.recorderButton("shortcutRecorderCapture")->setFocus();
    QWidget* focused = p.recorder()->focusWidget();
    ASSERT_NE(focused, nullptr);
    // Tab goes to the sheet's focus chain and is not captured; the previous binding stays shown.
    p.type(Qt::Key_Tab);
    EXPECT_FALSE(p.recorder()->recorder().recording());
    EXPECT_EQ(p.captureTitle(), "Meta+D");
    EXPECT_NE(p.recorder()->focusWidget(), focused);
    p.recorderButton("shortcutRecorderCancel")->click();
    p.settle();
}

TEST(HotKeysPage, ADuplicateKeepsTheSheetOpen) {
    HotKeysPageFixture p(acceptingRegistrar(), saveStopBinding);
    p.open(ShortcutAction::start60);
    p.type(Qt::Key_D, Qt::MetaModifier); // command D, the stop action's
    EXPECT_EQ(p.captureTitle(), "Meta+D");
    // The saved binding belongs to stop, so Save is refused: the sheet stays open with the
    // duplicate hint, and start60 stays unbound.
    p.recorderButton("shortcutRecorderSave")->click();
    p.settle();
    ASSERT_NE(p.recorder(), nullptr);
    EXPECT_EQ(p.hint(), "That shortcut is already assigned to another Oculant action.");
    EXPECT_FALSE(p.model->settings().shortcuts.contains(ShortcutAction::start60));
    p.recorderButton("shortcutRecorderCancel")->click();
    p.settle();
}

TEST(HotKeysPage, ScreenshotWithBindings) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    HotKeysPageFixture p(acceptingRegistrar(), saveStopBinding);
    EXPECT_TRUE(saveScreenshot(p.window->grab().toImage(), screenshotFolder(), "settings-hot-keys"));
}

// While the recorder waits for keys its Save is disabled: a dim button, its fill barely apart
// from the sheet's background, never a light block that outshines the sheet, in light, dark and
// increased contrast.
TEST(HotKeysPage, TheRecordersDisabledSaveStaysDim) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    for (const bool dark : {false, true})
        for (const bool contrast : {false, true}) {
            const std::string shown = std::string(dark ? "dark" : "light") + (contrast ? "-contrast" : "");
            SCOPED_TRACE(shown);
            // Each iteration sets its own palette and contrast. The fixture is declared after
            // these guards, so its window is destroyed before they are.
            const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
            const ScopedIncreasedContrast increased(contrast);
            HotKeysPageFixture p(acceptingRegistrar());
            p.open(ShortcutAction::toggle);
            auto* save = p.recorderButton("shortcutRecorderSave");
            ASSERT_FALSE(save->isEnabled());
            // The image is converted to RGB32 so that pixelColor compares plain opaque colours.
            const QImage sheet = p.recorder()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The fills just inside the left edges: Save's no further from the sheet than the
            // enabled Cancel's beside it, or hardly at all.
            const auto fillOf = [&](const char* name) {
                QPushButton* button = p.recorderButton(name);
                // Samples 4 pixels in from the button's left edge, halfway down, mapped into the
                // sheet's coordinates.
                return sheet.pixelColor(button->mapTo(p.recorder(), QPoint(4, button->height() / 2)));
            };
            const QColor background = DesignPalette::bg().resolve();
            const QColor saveFill = fillOf("shortcutRecorderSave");
            const QColor cancelFill = fillOf("shortcutRecorderCancel");
            // Save may not stand out from the background more than Cancel does. Because the bound
            // is never below 1.3, a Save within a 1.3 ratio passes even when Cancel is closer
            // still.
            EXPECT_LE(contrastRatio(saveFill, background), std::max(contrastRatio(cancelFill, background), 1.3))
                << saveFill.name().toStdString() << " beside " << cancelFill.name().toStdString();
            EXPECT_TRUE(saveScreenshot(sheet, screenshotFolder(), "settings-hot-keys-recorder-recording-" + shown));
            // Cancel closes the sheet before the fixture is torn down.
            p.recorderButton("shortcutRecorderCancel")->click();
            p.settle();
        }
}

// Three actions stored on one key: the note under the rows names the key and the actions, and
// the recorder's Clear then Save on each of two of them ends it; the set is then installed.
TEST(HotKeysPage, ThreeActionsOnOneKeyAreClearedOneAtATime) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    const auto threeOnK = [](ModelFixture& f) {
        AppSettings settings;
        settings.onboardingComplete = true;
        settings.shortcuts = {{ShortcutAction::toggle, AwakeShortcut{40, controlOption, "K"}},
                              {ShortcutAction::stop, AwakeShortcut{40, controlOption, "K"}},
                              {ShortcutAction::start60, AwakeShortcut{40, controlOption, "K"}}};
        f.saveSettings(settings);
    };
    // These fixtures only take screenshots, one for each palette, before the checked fixture is
    // built.
    for (const bool dark : {false, true}) {
        const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
        HotKeysPageFixture shown(acceptingRegistrar(), threeOnK);
        EXPECT_TRUE(saveScreenshot(shown.window->grab().toImage(), screenshotFolder(),
                                   dark ? "settings-hot-keys-shared-key-dark" : "settings-hot-keys-shared-key-light"));
    }

    // The record is shared with the fake, so the test can still read registrations after the
    // fixture owns the backend.
    auto record = std::make_shared<FakeHotKeys::Record>();
    HotKeysPageFixture p(std::make_unique<FakeHotKeys>(record), threeOnK);
    auto* note = p.find<QLabel>(QStringLiteral("hotKeysInvalidNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(p.window.get()));
    EXPECT_EQ(note->text().toStdString(),
              "That shortcut is already assigned to another Oculant action. The saved Ctrl+Alt+K is assigned to "
              "\u201CStart or stop\u201D, \u201CStop all and pause automation\u201D and \u201CKeep awake for 1 "
              "hour\u201D, so no global shortcut works until you correct them.");
    // With three actions on one key, none of the set is registered.
    EXPECT_TRUE(record->registered.empty());

    // Clear then Save unbinds the action. The sheet must close; when it does not, the hint is
    // printed to explain why.
    const auto clear = [&p](ShortcutAction action) {
        p.open(action);
        p.recorderButton("shortcutRecorderClear")->click();
        p.recorderButton("shortcutRecorderSave")->click();
        p.settle();
        EXPECT_EQ(p.recorder(), nullptr) << p.hint();
    };
    clear(ShortcutAction::start60);
    EXPECT_EQ(p.rowButton(ShortcutAction::start60)->text().toStdString(), "Record shortcut\u2026");
    EXPECT_NE(note->text().toStdString().find("\u201CStart or stop\u201D and \u201CStop all and pause automation\u201D"),
              std::string::npos)
        << note->text().toStdString();
    // Two actions still share the key, so the note stays and still nothing is registered.
    EXPECT_TRUE(record->registered.empty());

    clear(ShortcutAction::stop);
    EXPECT_FALSE(note->isVisibleTo(p.window.get()));
    // After the second clear only toggle holds the key, so the note hides, the whole set is
    // installed as one registration, and a press with that key and those modifiers reaches it.
    EXPECT_EQ(record->registered.size(), 1u);
    EXPECT_TRUE(press(*record, 40, controlOption));
}
