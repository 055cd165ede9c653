#include "OculantModel/Settings/SettingsPage.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/AppPalette.h"
#include "support/Screenshot.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include <optional>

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
