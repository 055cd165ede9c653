/*
 * Checks how the tray glyph's tint is chosen and drawn. trayGlyphColor takes an XEmbed tray's
 * reported foreground, or the ink for a light or dark word in a StatusNotifier host's icon theme,
 * and otherwise falls back to the application's text colour. trayForegroundFrom turns raw tray
 * colour values into that foreground. TrayStatusItemHost redraws its icon with the chosen tint as
 * the scripted facts change, and its shown pixmap must match drawStatusItem's output pixel for
 * pixel. A last test lays panels and icon sizes out on one sheet and saves it as a screenshot.
 */
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Glyphs/QtGlyphImageDecoder.h"
#include "OculantUI/MenuBar/TrayGlyphColor.h"
#include "OculantUI/MenuBar/TrayStatusItemHost.h"
#include "support/AppPalette.h"
#include "support/BuiltBundle.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// The design palette's ink resolved for a dark or a light appearance, which the tests expect for
// icon themes that name that shade.
QColor darkInk() { return DesignPalette::ink().resolve(Appearance{.dark = true}); }
QColor lightInk() { return DesignPalette::ink().resolve(Appearance{.dark = false}); }

// Facts as an XEmbed tray reports them: only the foreground is set, everything else stays default.
TrayHostFacts embeddedIn(const QColor& foreground) {
    TrayHostFacts facts;
    facts.trayForeground = foreground;
    return facts;
}

// Facts as a StatusNotifier host reports them: only the icon theme's name is set.
TrayHostFacts notifiedWith(const std::string& iconTheme) {
    TrayHostFacts facts;
    facts.notifierIconTheme = iconTheme;
    return facts;
}

} // namespace

TEST(TrayGlyphColor, FollowsWhatTheTrayHostSaysElseTheApplication) {
    // White, so a case that falls back can be told apart from the black and tinted foregrounds.
    const QColor application(Qt::white); // a dark colour scheme's text
    struct Case {
        const char* name;
        TrayHostFacts facts;
        QColor expected;
    };
    // A shade counts only as a whole word set off by a hyphen or underscore, in any case:
    // "Yaru_dark_blue" is dark, but "Darkness" and "HighContrast" fall back to the application, as
    // does an empty name.
    const Case cases[] = {
        {"nothing said", {}, application},
        {"an XEmbed tray's foreground", embeddedIn(QColor(Qt::black)), Qt::black},
        {"an XEmbed tray's tinted foreground", embeddedIn(QColor(20, 40, 200)), QColor(20, 40, 200)},
        {"a dark icon theme", notifiedWith("breeze-dark"), darkInk()},
        {"a dark theme in capitals", notifiedWith("Papirus-Dark"), darkInk()},
        {"dark between underscores", notifiedWith("Yaru_dark_blue"), darkInk()},
        {"a light icon theme", notifiedWith("Papirus-Light"), lightInk()},
        {"a theme that names no shade", notifiedWith("Adwaita"), application},
        {"a shade only inside a word", notifiedWith("Darkness"), application},
        {"high contrast", notifiedWith("HighContrast"), application},
        {"an empty theme name", notifiedWith(""), application},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trayGlyphColor(c.facts, application), c.expected);
    }
}

TEST(TrayGlyphColor, TakesTheForegroundOfTheTrayColours) {
    struct Case {
        const char* name;
        std::vector<unsigned long> values;
        std::optional<QColor> expected;
    };
    const Case cases[] = {
        {"no values", {}, std::nullopt},
        {"black", {0, 0, 0}, QColor(Qt::black)},
        {"white, with the other colours",
         {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0},
         QColor(Qt::white)},
        {"a grey", {0x8080, 0x8080, 0x8080}, QColor(0x80, 0x80, 0x80)},
        {"too few", {0xFFFF, 0xFFFF}, std::nullopt},
        {"out of range", {0x10000, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto foreground = trayForegroundFrom(c.values);
        // Asserting first ends the test before `expected` is dereferenced when only one side holds
        // a value.
        ASSERT_EQ(foreground.has_value(), c.expected.has_value());
        if (foreground) {
            // Comparing rgb() values ignores how each QColor was specified. With 16-bit channels,
            // 0x8080 becomes 0x80 and 0xFFFF becomes 0xFF. Only the first three of the twelve
            // white values count, and a value above 0xFFFF or fewer than three values gives
            // nothing.
            EXPECT_EQ(foreground->rgb(), c.expected->rgb());
        }
    }
}

namespace {

// The tray icon's picture at 22 pixels, as the tray shows it.
QImage trayColorShown(TrayStatusItemHost& host) {
    // Reads back the pixmap the host's QSystemTrayIcon holds, at scale 1 and in the same format as
    // trayColorDrawn, so that `==` compares pixels.
    return host.trayIcon().icon().pixmap(QSize(22, 22), 1.0).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
}

QImage trayColorDrawn(const StatusItemLook& look, const QColor& tint) {
    // The expected picture: the same look drawn with the given tint and the orange accent at 22
    // pixels.
    return drawStatusItem(look, tint, DesignPalette::orange().resolve(), 22)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// A dark colour scheme on a light panel: the glyph takes the tray's colour, not the
// application's; where the tray says nothing, the application's. A stand-in window plays the
// XEmbed tray's, and the host reads scripted facts, never the display.
TEST(TrayGlyphColor, TheTrayDrawsTheGlyphInTheColourItsHostAsksFor) {
    BuiltInGlyphImages images(builtBundle, std::make_shared<QtGlyphImageDecoder>());
    const auto glyph = images.image(Glyph::bugEyes, "on0");
    ASSERT_TRUE(glyph);
    // Gives the application a dark palette for the length of the test; `application` is that
    // palette's window text.
    const ScopedAppPalette palette(darkAppPalette());
    const QColor application = QApplication::palette().color(QPalette::WindowText);
    std::optional<QColor> trayForeground;
    std::optional<std::string> iconTheme;
    int trayReads = 0;
    // The host reads its facts only through these callbacks, and counting the foreground reads
    // shows whether it asked the tray at all.
    TrayStatusItemHost host(nullptr, {.trayForeground =
                                          [&] {
                                              ++trayReads;
                                              return trayForeground;
                                          },
                                      .iconTheme = [&] { return iconTheme; }});
    const StatusItemLook look{glyph, false, 1};
    // setImage is called again after each theme change, so the host redraws the icon with the
    // current facts.
    host.setImage(*glyph);
    host.setVisible(true);

    // A StatusNotifier host: its icon theme speaks for the panel.
    EXPECT_TRUE(trayColorShown(host) == trayColorDrawn(look, application)) << "no theme: the application's";
    iconTheme = "Papirus-Light";
    host.setImage(*glyph);
    EXPECT_TRUE(trayColorShown(host) == trayColorDrawn(look, lightInk())) << "a light theme";
    iconTheme = "Adwaita";
    host.setImage(*glyph);
    EXPECT_TRUE(trayColorShown(host) == trayColorDrawn(look, application)) << "a theme of no shade";
    // While no icon window is watched, the host takes its colour from the theme alone and never
    // asks for a tray foreground.
    EXPECT_EQ(trayReads, 0) << "no XEmbed tray to ask";

    // An XEmbed tray that asks for black; the notifier's theme no longer counts.
    iconTheme = "breeze-dark";
    trayForeground = QColor(Qt::black);
    QWidget window;
    // Watching a shown window makes the host read the tray's foreground. The events are processed
    // so that the show has arrived before canBeSeen is checked.
    host.watchIconWindow(&window);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(host.canBeSeen());
    EXPECT_TRUE(trayColorShown(host) == trayColorDrawn(look, Qt::black)) << "the tray's foreground";

    // The tray changes its colours with the desktop's: read again when the palette changes.
    trayForeground = QColor(20, 40, 200);
    const int reads = trayReads;
    QPalette changed = window.palette();
    changed.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    // A palette change on the watched window must trigger a fresh read and redraw, so the read
    // count grows and the new blue appears.
    window.setPalette(changed);
    EXPECT_GT(trayReads, reads);
    EXPECT_TRUE(trayColorShown(host) == trayColorDrawn(look, QColor(20, 40, 200))) << "the tray's new foreground";

    // A tray that sets no colours: the application's.
    trayForeground.reset();
    // Hiding and showing again prompts another read, which now gives nothing. The icon falls back
    // to the application even though the theme still says "breeze-dark".
    window.hide();
    window.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(trayColorShown(host) == trayColorDrawn(look, application)) << "no colours set";
    host.setVisible(false);
}

// The glyph as trays of both kinds ask for it, with a dark colour scheme in the application:
// each row a panel and what its tray says, the icon at 16, 22 and 32 pixels.
TEST(TrayGlyphColor, Screenshot) {
    BuiltInGlyphImages images(builtBundle, std::make_shared<QtGlyphImageDecoder>());
    const auto glyph = images.image(Glyph::bugEyes, "on0");
    ASSERT_TRUE(glyph);
    const ScopedAppPalette palette(darkAppPalette());
    const QColor application = QApplication::palette().color(QPalette::WindowText);
    struct Row {
        QColor panel;
        TrayHostFacts facts;
    };
    // Each cell is 40 pixels at 3× zoom, so the sheet is 3 × 120 = 360 wide and 5 × 120 = 600 tall
    // for the five rows.
    const QColor light(0xE8, 0xE8, 0xE8), dark(0x30, 0x30, 0x30);
    const Row rows[] = {
        {light, embeddedIn(QColor(Qt::black))}, {dark, embeddedIn(QColor(Qt::white))},
        {light, notifiedWith("Papirus-Light")}, {dark, notifiedWith("breeze-dark")},
        {dark, TrayHostFacts{}},
    };
    constexpr int cell = 40;
    constexpr int zoom = 3;
    // The QImage starts uninitialised, but every cell is filled with its panel colour before its
    // icon is drawn.
    QImage sheet(3 * cell * zoom, static_cast<int>(std::size(rows)) * cell * zoom, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    for (std::size_t row = 0; row < std::size(rows); ++row) {
        int column = 0;
        for (const int size : {16, 22, 32}) {
            const QRect target(column++ * cell * zoom, static_cast<int>(row) * cell * zoom, cell * zoom, cell * zoom);
            painter.fillRect(target, rows[row].panel);
            const QImage icon = drawStatusItem({glyph, row == 0, 1}, trayGlyphColor(rows[row].facts, application),
                                               DesignPalette::orange().resolve(), size);
            // Centres the icon scaled by the zoom: a 22-pixel icon becomes 66 pixels in a
            // 120-pixel cell, leaving 27 pixels on each side.
            painter.drawImage(QRect(target.center() - QPoint(size * zoom / 2, size * zoom / 2), icon.size() * zoom),
                              icon);
        }
    }
    // Ends painting so that every draw reaches the sheet before it is saved.
    painter.end();
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(sheet, screenshots, "tray-glyph-host-colours"));
}
