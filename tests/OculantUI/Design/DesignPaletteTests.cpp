/*
 * Checks that design colour tokens give the expected colour for each mix of dark and increased
 * contrast, and that resolving against an AppearanceSource asks it again on every call. It also
 * checks that the application palette decides whether the app counts as dark, and that the sidebar
 * background paints or stays clear. FixedAppearance is a source the test sets by hand.
 * ScopedPalette swaps the application-wide QPalette for one scope. paletteWith builds a palette
 * that differs from the current one only in window and window-text colours.
 */
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Design/DesignSidebarBackground.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <gtest/gtest.h>

using namespace oculant;

namespace {

// Returns whatever the test last stored, so one test can change the appearance between two
// resolves of the same token.
class FixedAppearance final : public AppearanceSource {
public:
    Appearance appearance;
    Appearance current() const override { return appearance; }
};

// The application palette for one test, put back afterwards.
class ScopedPalette {
public:
    // Saves the current palette before installing the new one, so the destructor can restore it;
    // nested scopes therefore restore in reverse order.
    explicit ScopedPalette(const QPalette& palette) : m_saved(QApplication::palette()) { QApplication::setPalette(palette); }
    ~ScopedPalette() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

// Starts from the application palette so every other role keeps its value; only Window and
// WindowText change, which is enough to flip darkness and to feed the side tokens.
QPalette paletteWith(QColor window, QColor text) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

} // namespace

TEST(DesignPalette, TokensResolvePerAppearanceAndContrast) {
    // Appearance's first flag is dark and the second is increased contrast, as these four names
    // show.
    constexpr Appearance light{false, false}, dark{true, false}, contrastLight{false, true}, contrastDark{true, true};
    struct Case {
        const char* name;
        const DesignColor& token;
        Appearance appearance;
        QColor expected;
    };
    // Some rows share a value on purpose: bg dark equals bg dark with contrast, and sideSelection
    // is the same light and dark, so those rows show that a flag leaves the token unchanged.
    const Case cases[] = {
        {"bg light", DesignPalette::bg(), light, QColor(0xF8, 0xF5, 0xEA)},
        {"bg dark", DesignPalette::bg(), dark, QColor(0x21, 0x1F, 0x1A)},
        {"bg dark, contrast", DesignPalette::bg(), contrastDark, QColor(0x21, 0x1F, 0x1A)},
        {"surface dark", DesignPalette::surface(), dark, QColor(0x2D, 0x29, 0x22)},
        {"ink light", DesignPalette::ink(), light, QColor(0x29, 0x25, 0x1C)},
        {"ink2 light", DesignPalette::ink2(), light, QColor(0x64, 0x5D, 0x4B)},
        {"ink2 dark", DesignPalette::ink2(), dark, QColor(0xC5, 0xBB, 0xA5)},
        {"ink2 light, contrast", DesignPalette::ink2(), contrastLight, QColor(0x3A, 0x35, 0x2A)},
        {"ink2 dark, contrast", DesignPalette::ink2(), contrastDark, QColor(0xE5, 0xDD, 0xCC)},
        {"hair light", DesignPalette::hair(), light, QColor::fromRgbF(0, 0, 0, 0.12f)},
        {"hair light, contrast", DesignPalette::hair(), contrastLight, QColor::fromRgbF(0, 0, 0, 0.45f)},
        {"hair dark, contrast", DesignPalette::hair(), contrastDark, QColor::fromRgbF(1, 1, 1, 0.5f)},
        {"hair2 dark", DesignPalette::hair2(), dark, QColor::fromRgbF(1, 1, 1, 0.08f)},
        {"hair2 dark, contrast", DesignPalette::hair2(), contrastDark, QColor::fromRgbF(1, 1, 1, 0.34f)},
        {"orange dark", DesignPalette::orange(), dark, QColor(0xF1, 0x9A, 0x4B)},
        {"danger light, contrast", DesignPalette::danger(), contrastLight, QColor(0xD7, 0x00, 0x15)},
        {"danger dark", DesignPalette::danger(), dark, QColor(0xFF, 0x56, 0x4C)},
        {"sideSelection light", DesignPalette::sideSelection(), light, QColor(0xB9, 0x1C, 0x27)},
        {"sideSelection dark", DesignPalette::sideSelection(), dark, QColor(0xB9, 0x1C, 0x27)},
    };
    // Compares rgba rather than rgb so the alpha of the translucent hair tokens counts too.
    for (const Case& c : cases)
        EXPECT_EQ(c.token.resolve(c.appearance).rgba(), c.expected.rgba()) << c.name;

    // Every draw asks the source again.
    FixedAppearance source;
    // A default-constructed source resolves like light, not contrast; after the field changes, the
    // same token follows without being rebuilt.
    EXPECT_EQ(DesignPalette::ink2().resolve(source).rgb(), QColor(0x64, 0x5D, 0x4B).rgb());
    source.appearance = contrastDark;
    EXPECT_EQ(DesignPalette::ink2().resolve(source).rgb(), QColor(0xE5, 0xDD, 0xCC).rgb());
    // One token object per process.
    EXPECT_EQ(&DesignPalette::bg(), &DesignPalette::bg());
}

// Plain resolve() reads ApplicationAppearance::shared(). A dark window with light text makes it
// dark. sideBase and sideInk hand back the palette's own window and text colours instead of fixed
// values.
TEST(DesignPalette, ApplicationPaletteDecidesDarkAndSystemTokens) {
    {
        // The inner block makes this palette restore before the light one is installed, so the two
        // settings never overlap.
        const ScopedPalette palette(paletteWith(QColor(0x20, 0x20, 0x20), QColor(0xF0, 0xF0, 0xF0)));
        EXPECT_EQ(ApplicationAppearance::shared().current(), (Appearance{true, false}));
        EXPECT_EQ(DesignPalette::bg().resolve().rgb(), QColor(0x21, 0x1F, 0x1A).rgb());
        EXPECT_EQ(DesignPalette::sideBase().resolve().rgb(), QColor(0x20, 0x20, 0x20).rgb());
        EXPECT_EQ(DesignPalette::sideInk().resolve().rgb(), QColor(0xF0, 0xF0, 0xF0).rgb());
    }
    const ScopedPalette palette(paletteWith(QColor(0xEE, 0xEE, 0xEE), QColor(0x10, 0x10, 0x10)));
    EXPECT_EQ(ApplicationAppearance::shared().current(), (Appearance{false, false}));
    EXPECT_EQ(DesignPalette::bg().resolve().rgb(), QColor(0xF8, 0xF5, 0xEA).rgb());
    EXPECT_EQ(DesignPalette::sideBase().resolve().rgb(), QColor(0xEE, 0xEE, 0xEE).rgb());
}

// The window colour is set to a known value. With solid, the centre pixel (20, 15) of the 40×30
// widget must be exactly that colour; without it, the pixel must still be transparent.
TEST(DesignSidebarBackground, SolidPaintsTheWindowColourOtherwiseNothing) {
    const ScopedPalette palette(paletteWith(QColor(0x33, 0x66, 0x99), QColor(0xFF, 0xFF, 0xFF)));
    for (const bool solid : {true, false}) {
        DesignSidebarBackground background(solid);
        background.resize(40, 30);
        // A transparent fill means any pixel the widget does not paint reads alpha 0.
        QImage image(background.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        background.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor centre = image.pixelColor(20, 15);
        if (solid)
            EXPECT_EQ(centre.rgba(), QColor(0x33, 0x66, 0x99).rgba());
        else
            EXPECT_EQ(centre.alpha(), 0);
    }
}
