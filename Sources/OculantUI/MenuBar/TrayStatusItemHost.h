#pragma once

#include "OculantModel/Menu/MenuSpec.h"
#include "OculantModel/Menu/StatusItemHosting.h"
#include "OculantUI/MenuBar/TrayGlyphColor.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWindow>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSystemTrayIcon;
class QWidget;

namespace oculant {

// What the tray icon shows: the glyph, the attention mark and the item's opacity. A tray icon is
// a small square with no room for text, so the countdown is not part of it (the tooltip and the
// menu carry it).
struct StatusItemLook {
    std::optional<GlyphImage> image;
    bool attentionMark = false;
    double alpha = 1;

    friend bool operator==(const StatusItemLook&, const StatusItemLook&) = default;
};

// The sizes in pixels the tray icon is drawn at, once each: the square sizes trays ask for, at
// one and two device pixels per point.
inline constexpr std::array<int, 6> trayIconSizes{16, 22, 24, 32, 44, 48};

// Where the glyph goes in a square of `size` pixels: as wide as the square, centred on its
// height.
QRect trayGlyphRect(int size);
// The attention mark in a square of `size` pixels: a dot in the top right corner, about a third
// of the square across.
QRectF trayMarkRect(int size);

// Draws the tray icon at `size` × `size` pixels: the glyph (templates tinted with `tint`) at the
// full size of trayGlyphRect, and with the attention mark an `orange` dot at trayMarkRect, the
// glyph cleared in a thin ring around it so that both stay legible; everything at the look's
// alpha.
QImage drawStatusItem(const StatusItemLook& look, const QColor& tint, const QColor& orange, int size);

// Where the host learns what the tray wants of its icons' colour. Real: desktop(); fake: tests
// hand functions of their own.
struct TrayHostReading {
    // The XEmbed tray's foreground, asked while the icon is embedded in a tray.
    std::function<std::optional<QColor>()> trayForeground;
    // The desktop's icon theme, asked while the icon goes to a StatusNotifier host.
    std::function<std::optional<std::string>()> iconTheme;

    // The X display's tray (readXEmbedTrayForeground) and Qt's icon theme, which is the
    // desktop's as the platform theme reads it.
    static TrayHostReading desktop();
};

// The status item over a system tray icon: Trigger and MiddleClick are the left button, Context
// the right one (the controller opens the menu itself). It draws each look once, at every size
// of trayIconSizes, and afterwards only hands the tray the icon already made; nothing is drawn
// while the item is hidden or cannot be seen. Main thread only.
//
// Where the tray embeds a window of the application for the icon (XEmbed on X11), the icon can
// be seen while that window is on screen: the host watches it and tells the controller when
// that changes. Where the icon goes to the desktop otherwise (a notification item over D-Bus), it
// counts as seen whenever it is on show.
//
// The glyph takes the colour the tray asks for (trayGlyphColor): an XEmbed tray's colours are
// read when its window is found, shown again or given a new palette.
class TrayStatusItemHost final : public QObject, public StatusItemHosting {
    Q_OBJECT

public:
    explicit TrayStatusItemHost(QObject* parent = nullptr, TrayHostReading reading = TrayHostReading::desktop());
    ~TrayStatusItemHost() override;

    bool hasButton() const override { return true; }
    void setVisible(bool visible) override;
    bool canBeSeen() const override;
    void setImage(const GlyphImage& image) override;
    // Only the mark is drawn: the text has no room in a tray icon.
    void setTitle(const StatusItemTitle& title) override;
    // No text is drawn, so no font is needed.
    void setFontSize(int) override {}
    void setAlpha(double alpha) override;
    void setToolTip(const std::string& text) override;
    void presentMenu(const MenuSpec& menu) override;
    void refreshOpenMenu(const MenuSpec& menu) override;

    QSystemTrayIcon& trayIcon() { return *m_tray; }
    QMenu* openMenu() const { return m_menu; }
    // How many icons were drawn so far (a look shown again is not drawn again).
    int drawnIcons() const { return m_drawCount; }
    // How many times the tray was handed an icon.
    int iconChanges() const { return m_iconChanges; }

    // Follows `window` as the one the tray shows the icon in (found by the host itself once the
    // icon is on show; tests hand it a window of their own). Null: none, the icon counts as seen
    // while on show.
    void watchIconWindow(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    // What the tray says about the glyph's colour, as it stands.
    TrayHostFacts hostFacts() const;
    // Reads the XEmbed tray's colours again while the icon is embedded; forgets them otherwise.
    void readTrayColors();
    // The window Qt made for the tray to embed the icon in, if any.
    QWidget* trayIconWindow() const;
    // Watches `window` and its native window from now on, without telling anyone yet.
    void followIconWindow(QWidget* window);
    // Tells the controller when canBeSeen() no longer answers as it did, drawing the look as it
    // stands first when it comes into sight.
    void seenMayHaveChanged();

    QSystemTrayIcon* m_tray;
    TrayHostReading m_reading;
    std::optional<QColor> m_trayForeground;
    StatusItemLook m_look;
    bool m_visible = false;
    bool m_seen = false;
    QPointer<QWidget> m_iconWindow;
    QPointer<QWindow> m_watchedHandle;
    QMetaObject::Connection m_iconWindowGone;
    // The icons drawn last, with what they show: the glyph's motion runs through a few frames
    // over and over, each drawn once.
    struct DrawnIcon {
        StatusItemLook look;
        QRgb tint = 0;
        QRgb orange = 0;
        QIcon icon;
    };
    std::vector<DrawnIcon> m_drawn;
    std::size_t m_nextDrawn = 0;
    qint64 m_shownIcon = 0;
    int m_drawCount = 0;
    int m_iconChanges = 0;
    QPointer<QMenu> m_menu;
};

} // namespace oculant
