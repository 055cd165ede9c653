#pragma once

#include <QColor>
#include <QPalette>

#include <optional>
#include <variant>

namespace oculant {

// The appearance a colour is drawn for.
struct Appearance {
    bool dark = false;
    bool increasedContrast = false;

    friend bool operator==(const Appearance&, const Appearance&) = default;
};

// Where the current appearance comes from, asked afresh at every draw. Real:
// ApplicationAppearance (below); no stand-in: the application always has a palette; fake:
// FixedAppearance in tests/OculantUI/Design/DesignPaletteTests.cpp.
class AppearanceSource {
public:
    virtual ~AppearanceSource() = default;
    virtual Appearance current() const = 0;
};

// The application palette's: dark when its window text is lighter than its window (Qt 6.4 has
// no colour-scheme call); increased contrast as the desktop says it (DesktopContrast, which the
// application keeps following the desktop; off until something says otherwise).
class ApplicationAppearance final : public AppearanceSource {
public:
    static const ApplicationAppearance& shared();
    Appearance current() const override;

    // Set by DesktopContrast; read at every draw.
    static void setIncreasedContrast(bool increased);
};

// One colour token: four values (light, dark and their increased-contrast forms), or a role of
// the system palette. It is resolved whenever it is drawn, never cached per appearance.
class DesignColor {
public:
    DesignColor(QColor light, QColor dark, std::optional<QColor> contrastLight = std::nullopt,
                std::optional<QColor> contrastDark = std::nullopt);
    explicit DesignColor(QPalette::ColorRole systemRole);

    // Fixed values by appearance; a system role reads the application palette.
    QColor resolve(Appearance appearance) const;
    QColor resolve(const AppearanceSource& source = ApplicationAppearance::shared()) const;

private:
    struct Values {
        QColor light, dark, contrastLight, contrastDark;
    };
    std::variant<Values, QPalette::ColorRole> m_value;
};

// The colour tokens of every settings page and drawing. Each is made once per process on first
// use (thread-safe) and shared.
namespace DesignPalette {
const DesignColor& bg();            // page background
const DesignColor& surface();       // settings group fill
const DesignColor& ink();           // primary text
const DesignColor& ink2();          // secondary text
const DesignColor& hair();          // a group's border
const DesignColor& hair2();         // lines between rows
const DesignColor& frame();         // the frame of a control (a check box, a button, a field)
const DesignColor& orange();        // attention in the status item
const DesignColor& danger();        // problems and errors
const DesignColor& sideSelection(); // the sidebar's selection
const DesignColor& sideBase();      // the sidebar's background: the system window colour
const DesignColor& sideInk();       // the sidebar's text: the system text colour

// The least contrast a control's frame keeps with the fill it stands on (WCAG's 3:1 for the
// boundaries of controls; 4.5:1 while the desktop asks for more contrast), so that an empty
// check box or field can be told from the group around it.
double borderContrast(Appearance appearance);
} // namespace DesignPalette

} // namespace oculant
