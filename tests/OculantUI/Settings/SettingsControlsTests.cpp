/*
 * Tests how settings controls look across light, dark and increased contrast. Disabled controls
 * must lower the contrast of their text against their background and keep a visible frame,
 * measured from pixels drawn on the group fill. Controls already made must follow later palette
 * and desktop contrast changes. A confirmation sheet must answer once and be deleted, and the
 * statistics clear sheet must use the window's colours and fonts. A table of control kinds, each a
 * factory with its text and background roles, feeds the palette checks, the drawn-frame checks and
 * the sampler saved as screenshots. Scoped palette and contrast objects set the appearance for a
 * block and restore it when it ends.
 */
#include "OculantModel/Settings/SettingsPage.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Design/DesktopContrast.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/AppPalette.h"
#include "support/Screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// One kind of control, alone in a panel that draws its texts in the ink colour as the settings
// content does, and the colour roles of its text and of what lies under it.
struct ControlKind {
    const char* name;
    // Builds one control as a child of the given widget; callers own nothing beyond that parent.
    std::function<QWidget*(QWidget* panel)> make;
    // The role pair whose contrast is compared between the Active and Disabled groups.
    QPalette::ColorRole text;
    QPalette::ColorRole background;
};

// Nine kinds. The stepper is a plain spin box, switches use Text on Base, and the labelled switch
// uses WindowText on Window.
const ControlKind controlKinds[] = {
    {"settings button",
     [](QWidget* panel) { return settingsButton("Check for Updates\u2026", false, "b", panel); },
     QPalette::ButtonText, QPalette::Button},
    {"prominent settings button", [](QWidget* panel) { return settingsButton("Save", true, "b", panel); },
     QPalette::ButtonText, QPalette::Button},
    {"sheet button", [](QWidget* panel) { return sheetButton("Add Condition", "b", panel); },
     QPalette::ButtonText, QPalette::Button},
    {"switch", [](QWidget* panel) { return settingsSwitch("Save awake history", "b", panel); },
     QPalette::Text, QPalette::Base},
    {"labelled switch", [](QWidget* panel) { return labelledSwitch("Keep the display awake", "b", panel); },
     QPalette::WindowText, QPalette::Window},
    {"picker",
     [](QWidget* panel) {
         auto* picker = settingsPicker("Animation", "b", panel);
         // Given one entry so the picker has text to draw.
         picker->addItem(QStringLiteral("Subtle"));
         return picker;
     },
     QPalette::ButtonText, QPalette::Button},
    {"sheet picker",
     [](QWidget* panel) { return sheetPicker("Source", "b", {QStringLiteral("On battery")}, panel); },
     QPalette::ButtonText, QPalette::Button},
    {"field", [](QWidget* panel) { return sheetField("Name", "b", panel); }, QPalette::Text, QPalette::Base},
    {"stepper", [](QWidget* panel) { return new QSpinBox(panel); }, QPalette::Text, QPalette::Base},
};

// A panel of every kind of control, enabled on the left and disabled on the right, as the
// settings pages show them; switches unchecked and checked.
std::unique_ptr<QWidget> controlsSampler() {
    auto panel = std::make_unique<QWidget>();
    panel->setAutoFillBackground(true);
    // The callback sets Window, the role that auto-fill paints, to the resolved page background.
    followPalette(*panel, "samplerBackground", [](QWidget& target) {
        QPalette palette = target.palette();
        palette.setColor(QPalette::Window, DesignPalette::bg().resolve());
        target.setPalette(palette);
    });
    SettingsTheme::setTextColor(*panel, DesignPalette::ink());
    panel->setFont(SettingsTheme::sans(13));
    auto* layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(20, 20, 20, 20);
    auto* group = new SettingsGroup(QStringLiteral("CONTROLS"), std::nullopt, panel.get());
    for (const ControlKind& kind : controlKinds) {
        auto* row = new SettingsRow(QString::fromUtf8(kind.name));
        // Four combinations per kind. Kinds that are not check boxes keep only the unchecked ones,
        // giving two controls each; check boxes keep all four.
        for (const bool enabled : {true, false})
            for (const bool checked : {false, true}) {
                QWidget* control = kind.make(row);
                control->setEnabled(enabled);
                auto* box = qobject_cast<QCheckBox*>(control);
                if (!box && checked) {
                    // The control was already parented to the row, so the unwanted copy is deleted
                    // here rather than left in it.
                    delete control;
                    continue;
                }
                if (box)
                    box->setChecked(checked);
                row->addControl(control);
            }
        group->addRow(row);
    }
    layout->addWidget(group);
    return panel;
}

// Where a control's frame is drawn, in its own coordinates: a check box's square, any other
// control's outline.
QRect controlFrameRect(QWidget& control) {
    if (auto* box = qobject_cast<QCheckBox*>(&control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        // For a check box the widget's rect also covers its label, so the frame is the indicator
        // square the style reports.
        return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    }
    return control.rect();
}

// The strongest contrast with `background` among the pixels of `picture` on the left edge of
// `frame`, its outer three columns across the middle third of its height: what tells the
// control's edge from the fill around it.
double controlFrameContrast(const QImage& picture, const QRect& frame, const QColor& background) {
    const QImage plain = picture.convertToFormat(QImage::Format_RGB32);
    // Starts at 1, the ratio of a colour with itself, so an edge that matches the background gives
    // 1. Pixels outside the image are skipped.
    double strongest = 1;
    // For a frame at top 0 and height 30, rows run from 10 to 19 (bottom 29 minus 10), and columns
    // from left to left + 2.
    for (int y = frame.top() + frame.height() / 3; y <= frame.bottom() - frame.height() / 3; ++y)
        for (int x = frame.left(); x < frame.left() + 3; ++x)
            if (plain.rect().contains(x, y))
                strongest = std::max(strongest, contrastRatio(plain.pixelColor(x, y), background));
    return strongest;
}

// The contrast of the frame of `kind`'s control, unchecked where it is a switch, alone on the
// group fill of the settings.
double drawnFrameContrast(const ControlKind& kind, bool enabled) {
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette fill = panel.palette();
    // The surface colour is the group fill the frame must stand out from, and it is also the
    // background passed to the contrast measure.
    fill.setColor(QPalette::Window, DesignPalette::surface().resolve());
    panel.setPalette(fill);
    SettingsTheme::setTextColor(panel, DesignPalette::ink());
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(12, 12, 12, 12);
    QWidget* control = kind.make(&panel);
    layout->addWidget(control);
    control->setEnabled(enabled);
    panel.adjustSize();
    // Grabbing only the control's geometry makes image coordinates the control's own, which is
    // what `controlFrameRect` returns.
    const QImage drawn = panel.grab(control->geometry()).toImage();
    return controlFrameContrast(drawn, controlFrameRect(*control), DesignPalette::surface().resolve());
}

} // namespace

TEST(DisabledControls, KeepAFrameAndLookDimmerThanEnabledOnes) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    for (const bool dark : {false, true})
        for (const bool contrast : {false, true}) {
            // The two scoped objects set palette and contrast for this pass and undo them at the
            // end of the inner loop body.
            const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
            const ScopedIncreasedContrast increased(contrast);
            const Appearance appearance = ApplicationAppearance::shared().current();
            // Confirms that the scoped palette and contrast reached the appearance the design
            // colours resolve against.
            ASSERT_EQ(appearance.dark, dark);
            ASSERT_EQ(appearance.increasedContrast, contrast);
            const std::string shown = std::string(dark ? "dark" : "light") + (contrast ? "-contrast" : "");
            for (const ControlKind& kind : controlKinds) {
                SCOPED_TRACE(std::string(kind.name) + ", " + shown);
                QWidget panel;
                SettingsTheme::setTextColor(panel, DesignPalette::ink());
                QWidget* control = kind.make(&panel);
                const QPalette& colours = control->palette();
                const QColor activeText = colours.color(QPalette::Active, kind.text);
                const QColor activeBack = colours.color(QPalette::Active, kind.background);
                const QColor disabledText = colours.color(QPalette::Disabled, kind.text);
                const QColor disabledBack = colours.color(QPalette::Disabled, kind.background);
                // At least one of the two roles must change when disabled.
                EXPECT_TRUE(disabledText != activeText || disabledBack != activeBack);
                EXPECT_LT(contrastRatio(disabledText, disabledBack), contrastRatio(activeText, activeBack));
                // Drawn, the disabled control uses the disabled group.
                control->setEnabled(false);
                // Once disabled, the widget draws from the Disabled group, so the role read
                // without a group is the disabled text.
                EXPECT_EQ(control->palette().color(kind.text), disabledText);

                // Drawn on the group fill, the frame (an unchecked box's too) stands out from
                // it as a border must; disabled, it fades but can still be seen.
                const double enabledFrame = drawnFrameContrast(kind, true);
                const double disabledFrame = drawnFrameContrast(kind, false);
                // Enabled frames reach the border contrast for this appearance; disabled ones are
                // fainter but keep a ratio of at least 1.3.
                EXPECT_GE(enabledFrame, DesignPalette::borderContrast(appearance));
                EXPECT_LT(disabledFrame, enabledFrame);
                EXPECT_GE(disabledFrame, 1.3);
            }
            // Built inside the appearance scope, so each of the four screenshots shows its own
            // palette.
            auto sampler = controlsSampler();
            sampler->setFixedWidth(1000);
            EXPECT_TRUE(saveScreenshot(*sampler, screenshotFolder(), "settings-controls-disabled-" + shown));
        }
}

// A control made while the application was light follows it to dark, its disabled form too.
TEST(DisabledControls, FollowTheApplicationPalette) {
    // The controls are made before any scoped palette is set and disabled before the light palette
    // is applied.
    QWidget panel;
    SettingsTheme::setTextColor(panel, DesignPalette::ink());
    auto* button =
        settingsButton(QStringLiteral("Import idle PNG\u2026"), false, QStringLiteral("b"), &panel);
    auto* box = labelledSwitch(QStringLiteral("Keep the display awake"), QStringLiteral("s"), &panel);
    button->setEnabled(false);
    box->setEnabled(false);
    const ScopedAppPalette light(lightAppPalette());
    // Disabled light colours, compared below once the dark palette ends.
    const QColor lightButton = button->palette().color(QPalette::ButtonText);
    const QColor lightBox = box->palette().color(QPalette::WindowText);
    {
        const ScopedAppPalette dark(darkAppPalette());
        const QColor darkInk = DesignPalette::ink().resolve();
        // The Active group follows dark ink even though the controls are disabled.
        EXPECT_EQ(button->palette().color(QPalette::Active, QPalette::ButtonText), darkInk);
        EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::WindowText), darkInk);
        EXPECT_NE(button->palette().color(QPalette::ButtonText), lightButton);
        EXPECT_NE(box->palette().color(QPalette::WindowText), lightBox);
        // The disabled text is `disabledColor` of dark ink over the surface fill.
        EXPECT_EQ(button->palette().color(QPalette::ButtonText),
                  SettingsTheme::disabledColor(darkInk, DesignPalette::surface().resolve()));
    }
    // Leaving the dark scope brings back the light disabled colour.
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), lightButton);
}

TEST(DisabledControls, PagesShowTheirDisabledButtonsDimmed) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    for (const bool dark : {false, true}) {
        const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
        SettingsWindowFixture w(onboarded, builtResourceBundle());
        // The update check is turned off and the change is announced, so the About page disables
        // its check button.
        w.f.updater->canCheck = false;
        w.f.updater->onChange();
        w.window->navigation().show(SettingsPage::about);
        w.window->present();
        w.settle();
        auto* check = w.button(QStringLiteral("aboutCheckForUpdates"));
        auto* open = w.button(QStringLiteral("aboutOpenLink"));
        ASSERT_FALSE(check->isEnabled());
        ASSERT_TRUE(open->isEnabled());
        // The disabled button's text must contrast less with its background than the enabled link
        // button's does.
        EXPECT_LT(contrastRatio(check->palette().color(QPalette::ButtonText),
                                check->palette().color(QPalette::Button)),
                  contrastRatio(open->palette().color(QPalette::ButtonText),
                                open->palette().color(QPalette::Button)));
        EXPECT_TRUE(saveScreenshot(w.window->grab().toImage(), screenshotFolder(),
                                   dark ? "settings-about-disabled-dark" : "settings-about-disabled-light"));
    }
}

namespace {

// A desktop whose contrast setting the test changes.
class ScriptedContrastSource final : public ContrastSource {
  public:
    // `say` must follow `start`: calling the empty function it holds before then throws
    // std::bad_function_call.
    void start(std::function<void(const ContrastHints&)> changed) override { m_changed = std::move(changed); }
    void say(std::optional<std::uint32_t> portalContrast, std::vector<std::string> themeNames = {}) const {
        ContrastHints hints;
        hints.portalContrast = portalContrast;
        hints.themeNames = std::move(themeNames);
        m_changed(hints);
    }

  private:
    std::function<void(const ContrastHints&)> m_changed;
};

} // namespace

// Texts and controls already made take the new colours when the desktop changes its contrast.
TEST(SettingsTexts, FollowAContrastChangeOfTheDesktop) {
    const ScopedAppPalette palette(lightAppPalette());
    auto scripted = std::make_unique<ScriptedContrastSource>();
    // Kept because the owner is moved into DesktopContrast; the reference stays valid only while
    // `contrast` holds it and is not used after the reset.
    const ScriptedContrastSource& desktop = *scripted;
    auto contrast = std::make_unique<DesktopContrast>(std::move(scripted));
    // No portal answer and no theme names: contrast is normal when the texts are made.
    desktop.say(std::nullopt);
    SettingsText detail(QStringLiteral("Stored only on this Mac."), SettingsTheme::sans(12),
                        DesignPalette::ink2());
    QWidget panel;
    SettingsTheme::setTextColor(panel, DesignPalette::ink2());
    auto* button =
        settingsButton(QStringLiteral("Export JSON\u2026"), false, QStringLiteral("export"), &panel);
    button->setEnabled(false);
    const QColor before = detail.palette().color(QPalette::WindowText);
    const QColor buttonBefore = button->palette().color(QPalette::ButtonText);
    EXPECT_EQ(before.rgb(), QColor(0x64, 0x5D, 0x4B).rgb());

    // A portal value of 1 turns increased contrast on; the text and the panel's inherited text
    // both take the darker ink2.
    desktop.say(1u);
    EXPECT_TRUE(contrast->increased());
    EXPECT_EQ(detail.palette().color(QPalette::WindowText).rgb(), QColor(0x3A, 0x35, 0x2A).rgb());
    EXPECT_EQ(panel.palette().color(QPalette::WindowText).rgb(), QColor(0x3A, 0x35, 0x2A).rgb());
    // The control colour (ink) has no contrast values of its own.
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), buttonBefore);

    // The same answer again changes nothing; "no preference" turns it back.
    desktop.say(1u);
    EXPECT_TRUE(contrast->increased());
    // A value of 0 gives normal contrast and the original colour.
    desktop.say(0u);
    EXPECT_FALSE(contrast->increased());
    EXPECT_EQ(detail.palette().color(QPalette::WindowText), before);

    // Gone while on, it leaves contrast normal and the texts in their normal colours.
    desktop.say(std::nullopt, {"HighContrast"});
    EXPECT_TRUE(contrast->increased());
    // Destroying the contrast source while it is on returns the appearance to normal.
    contrast.reset();
    EXPECT_FALSE(ApplicationAppearance::shared().current().increasedContrast);
    EXPECT_EQ(detail.palette().color(QPalette::WindowText), before);
}

TEST(ConfirmationSheet, AnswersEachChoiceOnceThroughItsCallback) {
    // One way of closing the sheet and the answer it must give.
    struct Case {
        const char* name;
        std::function<void(QDialog&)> choose;
        bool confirmed;
    };
    const Case cases[] = {
        {"confirm",
         [](QDialog& sheet) { sheet.findChild<QAbstractButton*>(QStringLiteral("sheetConfirm"))->click(); },
         true},
        {"cancel",
         [](QDialog& sheet) { sheet.findChild<QAbstractButton*>(QStringLiteral("sheetCancel"))->click(); },
         false},
        {"Escape", [](QDialog& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }, false},
        {"Return", [](QDialog& sheet) { QTest::keyClick(&sheet, Qt::Key_Return); }, false},
        {"closed by the window", [](QDialog& sheet) { sheet.reject(); }, false},
    };
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<bool> answers;
        // Tracked so the test can see the sheet deleted after it answers.
        QPointer<QDialog> sheet = confirmationSheet(
            {.title = QStringLiteral("Clear saved history?"),
             .message = QStringLiteral("Completed records are removed."),
             .confirmTitle = QStringLiteral("Clear history"),
             .cancelTitle = QStringLiteral("Cancel"),
             .destructive = true,
             .objectName = QStringLiteral("sheet"),
             .confirmName = QStringLiteral("sheetConfirm"),
             .cancelName = QStringLiteral("sheetCancel")},
            [&answers](bool confirmed) { answers.push_back(confirmed); }, &owner);
        openSheet(sheet.data(), {}, &owner);
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        c.choose(*sheet);
        // The sheet is checked as gone only after deferred deletions are delivered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Exactly one answer, with the value this case expects.
        EXPECT_EQ(answers, std::vector<bool>{c.confirmed});
        EXPECT_TRUE(sheet.isNull()) << "the sheet outlived its answer";
    }
}

TEST(StatisticsPage, ClearConfirmationIsASheetInTheWindowsOwnLook) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
        SettingsWindowFixture w(onboarded, builtResourceBundle());
        w.window->navigation().show(SettingsPage::statistics);
        w.window->present();
        w.settle();
        w.button(QStringLiteral("historyClear"))->click();
        auto* sheet = w.find<QDialog>(QStringLiteral("historyClearAlert"));
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->isVisible());
        // The sheet is 420 wide and filled with the page background.
        EXPECT_EQ(sheet->width(), 420);
        EXPECT_EQ(sheet->palette().color(QPalette::Window), DesignPalette::bg().resolve());
        auto* title = sheet->findChild<QLabel*>(QStringLiteral("historyClearAlertTitle"));
        ASSERT_NE(title, nullptr);
        // Only the family is compared with the 15-point semibold sans.
        EXPECT_EQ(title->font().family(), SettingsTheme::sans(15, DesignFont::Weight::semibold).family());
        auto* confirm = sheet->findChild<QAbstractButton*>(QStringLiteral("historyClearConfirm"));
        // A destructive confirm draws its text in the danger colour.
        EXPECT_EQ(confirm->palette().color(QPalette::ButtonText), DesignPalette::danger().resolve());
        EXPECT_TRUE(
            saveScreenshot(sheet->grab().toImage(), screenshotFolder(),
                           dark ? "settings-statistics-clear-dark" : "settings-statistics-clear-light"));
        // Cancelled, so no history is cleared and the sheet closes before the fixture goes.
        sheet->findChild<QAbstractButton*>(QStringLiteral("historyClearCancel"))->click();
        w.settle();
    }
}
