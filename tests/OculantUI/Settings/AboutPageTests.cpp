#include "OculantModel/Settings/SettingsPage.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/AppPalette.h"
#include "support/Screenshot.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace oculant;
using namespace oculant::test;

namespace {

// Whether any pixel of `image` is the blue of a toolkit's default link.
bool hasLinkBlue(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            if (pixel.blue() > pixel.red() + 60 && pixel.blue() > pixel.green() + 30)
                return true;
        }
    return false;
}

} // namespace

// The page is made in light appearance and then turned dark: the links follow.
TEST(AboutPage, CreditLinksTakeTheControlColourInLightAndDark) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    const ScopedAppPalette light(lightAppPalette());
    SettingsWindowFixture w(onboarded, builtResourceBundle());
    w.window->navigation().show(SettingsPage::about);
    w.window->present();
    w.settle();
    auto* credits = w.find<QLabel>(QStringLiteral("aboutCredits"));
    ASSERT_NE(credits, nullptr);
    ASSERT_TRUE(credits->text().contains(QStringLiteral("<a ")));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        std::optional<ScopedAppPalette> turned;
        if (dark)
            turned.emplace(darkAppPalette());
        w.settle();
        ASSERT_EQ(ApplicationAppearance::shared().current().dark, dark);
        const QColor tint = SettingsTheme::control().resolve();
        EXPECT_TRUE(credits->text().contains(QStringLiteral("color: ") + tint.name()))
            << credits->text().toStdString();
        // Drawn: no link is in the toolkit's blue.
        const QImage drawn = credits->grab().toImage();
        EXPECT_FALSE(hasLinkBlue(drawn));
        EXPECT_TRUE(saveScreenshot(drawn, screenshotFolder(),
                                   dark ? "settings-about-credits-dark" : "settings-about-credits-light"));
    }
}

namespace {

// How many pixels of `image` are `color`, give or take a little for smoothing.
int aboutPixelsOf(const QImage& image, const QColor& color) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) <= 12 && std::abs(pixel.green() - color.green()) <= 12 &&
                std::abs(pixel.blue() - color.blue()) <= 12)
                ++count;
        }
    return count;
}

} // namespace

// The product glyph is drawn in the ink of the appearance, as the Menu Bar tiles are: dark on
// the light group, light on the dark one, and it follows a change of appearance.
TEST(AboutPage, GlyphTakesTheInkOfTheAppearance) {
    FontRegistry::shared().registerBundledFonts(builtResourceBundle());
    const ScopedAppPalette light(lightAppPalette());
    SettingsWindowFixture w(onboarded, builtResourceBundle());
    w.window->navigation().show(SettingsPage::about);
    w.window->present();
    w.settle();
    auto* icon = w.find<QLabel>(QStringLiteral("aboutIcon"));
    ASSERT_NE(icon, nullptr);
    for (const bool dark : {false, true})
        for (const bool contrast : {false, true}) {
            const std::string shown = std::string(dark ? "dark" : "light") + (contrast ? "-contrast" : "");
            SCOPED_TRACE(shown);
            std::optional<ScopedAppPalette> turned;
            if (dark)
                turned.emplace(darkAppPalette());
            const ScopedIncreasedContrast increased(contrast);
            w.settle();
            const QImage drawn = icon->grab().toImage();
            const QColor ink = DesignPalette::ink().resolve();
            EXPECT_GT(aboutPixelsOf(drawn, ink), 100) << "the glyph in the ink";
            EXPECT_EQ(aboutPixelsOf(drawn, Qt::black), 0) << "nothing black";
            EXPECT_TRUE(saveScreenshot(w.find<QWidget>(QStringLiteral("aboutProduct"))->grab().toImage(),
                                       screenshotFolder(), "settings-about-glyph-" + shown));
        }
}
