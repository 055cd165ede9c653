/*
 * Works out the colour of the tray glyph: the foreground an XEmbed tray manager publishes, read
 * over Xlib; else the shade an icon theme's name marks; else the application's text colour. Xlib
 * requests run under a scoped error handler, so a tray window vanishing between two requests does
 * not end the program.
 */
#include "OculantUI/MenuBar/TrayGlyphColor.h"

#include "OculantUI/Design/DesignPalette.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace oculant {

IconThemeShade iconThemeShade(const std::string& themeName) {
    std::string word;
    IconThemeShade shade = IconThemeShade::unknown;
    // Each finished word is judged: "dark" always wins, "light" only while nothing is found, so
    // "Light-Dark" gives dark and "Papirus-Light" light.
    const auto take = [&] {
        if (word == "dark")
            shade = IconThemeShade::dark;
        else if (word == "light" && shade == IconThemeShade::unknown)
            shade = IconThemeShade::light;
        word.clear();
    };
    // Separators end a word; other bytes are lowercased, so "BREEZE-DARK" yields "breeze" then
    // "dark".
    for (const char character : themeName) {
        if (character == '-' || character == '_' || character == '.' || character == ' ')
            take();
        else
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(character))));
    }
    // The last word has no separator after it.
    take();
    return shade;
}

QColor trayGlyphColor(const TrayHostFacts& facts, const QColor& applicationText) {
    // The tray's own foreground comes before any theme guess.
    if (facts.trayForeground)
        return *facts.trayForeground;
    if (facts.notifierIconTheme)
        switch (iconThemeShade(*facts.notifierIconTheme)) {
        case IconThemeShade::dark:
            return DesignPalette::ink().resolve(Appearance{.dark = true});
        case IconThemeShade::light:
            return DesignPalette::ink().resolve(Appearance{.dark = false});
        case IconThemeShade::unknown:
            break;
        }
    return applicationText;
}

std::optional<QColor> trayForegroundFrom(const std::vector<unsigned long>& values) {
    // Only the first three values are read; the colours after them are ignored, and values over
    // 0xFFFF are refused before narrowing to quint16. Alpha defaults to opaque.
    if (values.size() < 3 || std::any_of(values.begin(), values.begin() + 3, [](unsigned long v) { return v > 0xFFFF; }))
        return std::nullopt;
    return QColor::fromRgba64(static_cast<quint16>(values[0]), static_cast<quint16>(values[1]),
                              static_cast<quint16>(values[2]));
}

namespace {

// Xlib errors of the requests made meanwhile are taken, not fatal: the tray's window may go
// between two requests.
class TrayErrorTrap {
  public:
    // Installs the ignoring handler and keeps the previous one to restore.
    explicit TrayErrorTrap(Display* display) : m_display(display), m_previous(XSetErrorHandler(&TrayErrorTrap::ignore)) {}
    ~TrayErrorTrap() {
        // Errors arrive asynchronously, so the sync flushes those of earlier requests while the
        // ignoring handler is still installed.
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    TrayErrorTrap(const TrayErrorTrap&) = delete;
    TrayErrorTrap& operator=(const TrayErrorTrap&) = delete;

  private:
    // Returning 0 swallows the error.
    static int ignore(Display*, XErrorEvent*) { return 0; }
    Display* m_display;
    XErrorHandler m_previous;
};

} // namespace

std::optional<QColor> readXEmbedTrayForeground() {
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return std::nullopt;
    // Declared before the first request, so it is in place for every request and restores the
    // handler at every return.
    const TrayErrorTrap trap(display);
    // 1. The tray manager: the owner of the screen's tray selection.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    const Window manager = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
    // 2. Its colours, when anyone ever named them.
    const Atom colors = XInternAtom(display, "_NET_SYSTEM_TRAY_COLORS", True);
    if (manager == None || colors == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Offset 0 and length 12, in 32-bit units, cover the four colours of three values each.
    const int status =
        XGetWindowProperty(display, manager, colors, 0, 12, False, XA_CARDINAL, &type, &format, &count, &after, &data);
    std::vector<unsigned long> values;
    if (status == Success && type == XA_CARDINAL && format == 32 && data) {
        // Xlib hands 32-bit items over as longs.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    // A missing or mistyped property leaves values empty, which trayForegroundFrom turns into
    // none.
    return trayForegroundFrom(values);
}

} // namespace oculant
