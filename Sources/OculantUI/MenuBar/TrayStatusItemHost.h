#pragma once

#include "OculantModel/Menu/MenuSpec.h"
#include "OculantModel/Menu/StatusItemHosting.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <optional>
#include <vector>

class QSystemTrayIcon;

namespace oculant {

// Everything the status item shows, for drawing into one picture.
struct StatusItemLook {
    std::optional<GlyphImage> image;
    StatusItemTitle title;
    int fontSize = 12;
    double alpha = 1;

    friend bool operator==(const StatusItemLook&, const StatusItemLook&) = default;
};

// Draws the item as a tray shows it: a tray has no text beside its icon, so the glyph (templates
// tinted with `tint`), the orange " !" and the countdown go into one picture at `scale`, at the
// item's alpha. 22 points high; as wide as its content.
QImage drawStatusItem(const StatusItemLook& look, const QColor& tint, const QColor& orange, double scale);

// The status item over a system tray icon: Trigger and MiddleClick are the left button, Context
// the right one (the controller opens the menu itself). Main thread only.
class TrayStatusItemHost final : public QObject, public StatusItemHosting {
    Q_OBJECT

public:
    explicit TrayStatusItemHost(QObject* parent = nullptr);
    ~TrayStatusItemHost() override;

    bool hasButton() const override { return true; }
    void setImage(const GlyphImage& image) override;
    void setTitle(const StatusItemTitle& title) override;
    void setFontSize(int points) override;
    void setAlpha(double alpha) override;
    void setToolTip(const std::string& text) override;
    void presentMenu(const MenuSpec& menu) override;
    void refreshOpenMenu(const MenuSpec& menu) override;

    QSystemTrayIcon& trayIcon() { return *m_tray; }
    QMenu* openMenu() const { return m_menu; }

private:
    void redraw();

    QSystemTrayIcon* m_tray;
    StatusItemLook m_look;
    // The icons drawn last, with what they show: the glyph's motion runs through a few frames
    // over and over, each drawn once.
    struct DrawnIcon {
        StatusItemLook look;
        QRgb tint = 0;
        QRgb orange = 0;
        QFont face;
        QIcon icon;
    };
    std::vector<DrawnIcon> m_drawn;
    std::size_t m_nextDrawn = 0;
    QPointer<QMenu> m_menu;
};

} // namespace oculant
