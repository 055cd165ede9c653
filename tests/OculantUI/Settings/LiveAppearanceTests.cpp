#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Settings/SettingsPage.h"
#include "SettingsWindowFixture.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "support/AppPalette.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QWindow>

#include <map>

namespace oculant::test {

namespace {

// Saved for a person to look at (and where OCULANT_SCREENSHOT_DIR says).
void saveShots(const QImage& image, const std::string& name) {
    EXPECT_TRUE(saveScreenshot(image, screenshotFolder(), name));
}

// The colour most pixels of `area` have in `image`: what a text there is drawn over.
QColor behind(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb most = 0;
    int best = -1;
    for (const auto& [colour, count] : counts)
        if (count > best) {
            best = count;
            most = colour;
        }
    return QColor::fromRgb(most);
}

// Every text the page side shows (the page's title and detail, its notes, groups and rows, the
// banner) whose contrast with what is drawn behind it is below `least`, as "name: ratio".
std::vector<std::string> faintTexts(SettingsWindow& window, double least) {
    const QImage image = window.grab().toImage();
    std::vector<std::string> faint;
    auto* side = window.findChild<QWidget*>(QStringLiteral("settingsPageSide"));
    for (QLabel* label : side->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || !label->isEnabled() || label->text().trimmed().isEmpty())
            continue;
        // Only what shows: a label scrolled out of the page area, wholly or in part, is measured
        // where it is seen.
        const QRect seen = label->visibleRegion().boundingRect();
        if (seen.width() < 8 || seen.height() < 8)
            continue;
        const QRect area(label->mapTo(&window, seen.topLeft()), seen.size());
        const QColor text = label->palette().color(QPalette::Active, QPalette::WindowText);
        const double ratio = contrastRatio(text, behind(image, area));
        if (ratio < least)
            faint.push_back(label->objectName().toStdString() + " \"" + label->text().left(40).toStdString() +
                            "\": " + std::to_string(ratio));
    }
    return faint;
}

} // namespace

// The appearance switches while the window is open (the desktop gives the application another
// palette, or asks for more contrast): every page's own texts and the banner's stay readable over
// the page background, which follows the switch as they do, whichever way it goes.
TEST(LiveAppearance, EveryPageKeepsItsTextsReadableAcrossASwitch) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    struct Switch {
        const char* name;
        bool darkBefore;
        bool darkAfter;
        bool contrastAfter;
    };
    const Switch switches[] = {
        {"light-to-dark", false, true, false},
        {"dark-to-light", true, false, false},
        {"light-to-contrast", false, false, true},
        {"dark-to-contrast", true, true, true},
    };
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.name);
        const ScopedAppPalette before(s.darkBefore ? darkAppPalette() : lightAppPalette());
        SettingsWindowFixture w(onboarded, builtResourceBundle());
        w.model->setMessage(std::string("Couldn't save settings: the banner stays readable."));
        w.window->present();
        w.settle();
        saveShots(w.window->grab().toImage(), std::string("live-") + s.name + "-overview-before");
        {
            const ScopedAppPalette after(s.darkAfter ? darkAppPalette() : lightAppPalette());
            const ScopedIncreasedContrast contrast(s.contrastAfter);
            w.settle();
            for (const SettingsPage page : allSettingsPages()) {
                w.content().select(page);
                w.settle();
                const auto faint = faintTexts(*w.window, 3.0);
                EXPECT_TRUE(faint.empty()) << title(page) << ": " << ::testing::PrintToString(faint);
            }
            w.content().select(SettingsPage::overview);
            w.settle();
            saveShots(w.window->grab().toImage(), std::string("live-") + s.name + "-overview-after");
        }
        // Closed and shown again, back in the first appearance.
        w.window->close();
        w.window->present();
        w.settle();
        EXPECT_TRUE(faintTexts(*w.window, 3.0).empty());
    }
}

// Saved shortcuts disabled at start are said in the banner again once a passing notice gives
// way, and the General page marks the toggle's shortcut disabled and points to Hot Keys.
TEST(StandingFaults, TheBannerAndGeneralKeepSayingThatSavedShortcutsAreDisabled) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    const QString disabled = QStringLiteral(
        "Saved shortcuts were disabled: That shortcut is already assigned to another Oculant action.");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
        SettingsWindowFixture w(
            [](ModelFixture& f) {
                AppSettings settings;
                settings.onboardingComplete = true;
                settings.shortcuts = {{ShortcutAction::toggle, AwakeShortcut{2, 0x1900, "D"}},
                                      {ShortcutAction::stop, AwakeShortcut{2, 0x1900, "D"}}};
                f.saveSettings(settings);
            },
            builtResourceBundle());
        w.window->navigation().show(SettingsPage::general);
        w.window->present();
        w.settle();
        auto* banner = w.find<QLabel>(QStringLiteral("settingsAttention"));
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->text(), disabled);
        w.model->setNotice("Installed the command line tool at /tmp/oculant.");
        w.settle();
        EXPECT_EQ(banner->text(), QStringLiteral("Installed the command line tool at /tmp/oculant."));
        w.model->holds().toggle(); // something happens after the notice
        w.settle();
        EXPECT_EQ(banner->text(), disabled);
        EXPECT_TRUE(w.find<QWidget>(QStringLiteral("settingsBanner"))->isVisible());
        auto* shortcut = w.find<QLabel>(QStringLiteral("generalShortcut"));
        ASSERT_NE(shortcut, nullptr);
        EXPECT_TRUE(shortcut->text().endsWith(QStringLiteral(" (disabled)"))) << shortcut->text().toStdString();
        bool pointsToHotKeys = false;
        for (QLabel* label : w.window->findChildren<QLabel*>(QStringLiteral("settingsRowDetail")))
            pointsToHotKeys |= label->isVisible() && label->text().startsWith(QStringLiteral("Saved shortcuts are disabled")) &&
                               label->text().contains(QStringLiteral("Hot Keys"));
        EXPECT_TRUE(pointsToHotKeys);
        w.find<QScrollArea>(QStringLiteral("settingsPageArea"))->ensureWidgetVisible(shortcut, 50, 120);
        w.settle();
        saveShots(w.window->grab().toImage(), dark ? "standing-fault-general-dark" : "standing-fault-general-light");
    }
}

// Closed with the close shortcut, then asked for again: the same window shows, in light and dark.
TEST(StandingFaults, TheWindowShowsAgainAfterTheCloseShortcut) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    for (const bool dark : {false, true}) {
        const ScopedAppPalette palette(dark ? darkAppPalette() : lightAppPalette());
        SettingsWindowFixture w(onboarded, builtResourceBundle());
        for (int round = 0; round < 2; ++round) {
            w.window->present();
            w.settle();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::ControlModifier);
            QApplication::sendEvent(w.button(QStringLiteral("sidebarItemOverview")), &press);
            w.settle();
            EXPECT_FALSE(w.window->isVisible());
        }
        w.window->present();
        w.settle();
        ASSERT_TRUE(w.window->isVisible());
        ASSERT_NE(w.window->windowHandle(), nullptr);
        EXPECT_NE(w.window->windowHandle()->handle(), nullptr);
        saveShots(w.window->grab().toImage(), dark ? "window-back-after-ctrl-w-dark" : "window-back-after-ctrl-w-light");
    }
}

} // namespace oculant::test
