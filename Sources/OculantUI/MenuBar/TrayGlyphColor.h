#pragma once

#include <QColor>

#include <optional>
#include <string>
#include <vector>

namespace oculant {

// What the tray that shows the status item says about the colour of its icons, where it says
// anything.
struct TrayHostFacts {
    // The foreground an XEmbed tray asks of its icons (_NET_SYSTEM_TRAY_COLORS on its manager
    // window), when the icon is embedded in such a tray and it sets one.
    std::optional<QColor> trayForeground;
    // The desktop's icon theme, when the icon goes to a StatusNotifier host (the panel draws
    // its own icons from it, so a dark theme's name speaks for a dark panel).
    std::optional<std::string> notifierIconTheme;

    friend bool operator==(const TrayHostFacts&, const TrayHostFacts&) = default;
};

// Whether an icon theme's name marks it as one for dark or for light panels: a word "dark" or
// "light" in it, in any case, between -, _, . or spaces ("breeze-dark", "Papirus-Light").
enum class IconThemeShade { dark, light, unknown };
IconThemeShade iconThemeShade(const std::string& themeName);

// The colour of the glyph in the tray: the XEmbed tray's foreground; over a StatusNotifier
// host, the ink of the dark appearance for a dark icon theme and that of the light one for a
// light theme; otherwise `applicationText`, the application palette's text colour.
QColor trayGlyphColor(const TrayHostFacts& facts, const QColor& applicationText);

// The foreground of the _NET_SYSTEM_TRAY_COLORS values (red, green and blue of the foreground,
// then of error, warning and success, 0 to 65535 each): none with fewer than three values or
// one out of range.
std::optional<QColor> trayForegroundFrom(const std::vector<unsigned long>& values);

// Reads the foreground of the XEmbed tray of the application's screen on the application's X
// display: none off X11, without a tray manager or when it sets no colours.
std::optional<QColor> readXEmbedTrayForeground();

} // namespace oculant
