#include "OculantUI/MenuBar/TrayStatusItemHost.h"

#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Glyphs/GlyphImageQt.h"
#include "OculantUI/MenuBar/AwakeMenuRenderer.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include <cmath>
#include <utility>

namespace oculant {

namespace {

constexpr double itemHeight = 22;

QFont markFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(12);
    font.setBold(true);
    return font;
}

QFont countdownFont(int points) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

QImage drawStatusItem(const StatusItemLook& look, const QColor& tint, const QColor& orange, double scale) {
    const QString mark = look.title.attentionMark ? QStringLiteral(" !") : QString();
    const QString countdown = QString::fromStdString(look.title.text);
    const QFont markFace = markFont();
    const QFont countdownFace = countdownFont(look.fontSize);
    const double markWidth = mark.isEmpty() ? 0 : QFontMetricsF(markFace).horizontalAdvance(mark);
    const double countdownWidth = countdown.isEmpty() ? 0 : QFontMetricsF(countdownFace).horizontalAdvance(countdown);
    const double glyphWidth = look.image ? GlyphImage::pointWidth : 0;
    const double width = std::max(itemHeight, glyphWidth + markWidth + countdownWidth + 2);

    QImage picture(QSize(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(itemHeight * scale))),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(look.alpha);

    // Everything is centred on the item's height; with text the glyph leads, without it it is
    // centred on a square.
    double x = (markWidth + countdownWidth) > 0 ? 1 : (width - glyphWidth) / 2;
    if (look.image) {
        const QIcon icon = glyphIcon(*look.image, tint);
        const QSizeF size(GlyphImage::pointWidth, GlyphImage::pointHeight);
        const QRectF target(QPointF(x, (itemHeight - size.height()) / 2), size);
        icon.paint(&painter, target.toAlignedRect());
        x += glyphWidth;
    }
    auto drawText = [&](const QString& text, const QFont& font, const QColor& colour, double advance) {
        if (text.isEmpty())
            return;
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(x, 0, advance + 1, itemHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += advance;
    };
    drawText(mark, markFace, orange, markWidth);
    drawText(countdown, countdownFace, tint, countdownWidth);
    return picture;
}

TrayStatusItemHost::TrayStatusItemHost(QObject* parent) : QObject(parent), m_tray(new QSystemTrayIcon(this)) {
    m_tray->setObjectName(QStringLiteral("statusItem"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!onClick || reason == QSystemTrayIcon::DoubleClick)
            return;
        // A click the tray cannot name counts as the left button.
        onClick(reason == QSystemTrayIcon::Context ? StatusItemClick::right : StatusItemClick::left);
    });
    m_tray->show();
}

TrayStatusItemHost::~TrayStatusItemHost() {
    if (m_menu) {
        // Closing a menu while the host goes must not call back into a controller that is going too.
        onMenuDidClose = nullptr;
        delete m_menu.data();
    }
}

void TrayStatusItemHost::setImage(const GlyphImage& image) {
    m_look.image = image;
    redraw();
}

void TrayStatusItemHost::setTitle(const StatusItemTitle& title) {
    if (m_look.title == title)
        return;
    m_look.title = title;
    redraw();
}

void TrayStatusItemHost::setFontSize(int points) {
    if (m_look.fontSize == points)
        return;
    m_look.fontSize = points;
    redraw();
}

void TrayStatusItemHost::setAlpha(double alpha) {
    if (m_look.alpha == alpha)
        return;
    m_look.alpha = alpha;
    redraw();
}

void TrayStatusItemHost::setToolTip(const std::string& text) {
    // Refreshed every second while holds exist; the tray is told only of a new text.
    const QString tip = plainToolTip(text);
    if (m_tray->toolTip() != tip)
        m_tray->setToolTip(tip);
}

void TrayStatusItemHost::redraw() {
    const QColor tint = QApplication::palette().color(QPalette::WindowText);
    const QColor orange = DesignPalette::orange().resolve();
    const QFont face = QApplication::font();
    for (const DrawnIcon& drawn : m_drawn) {
        if (drawn.tint == tint.rgba() && drawn.orange == orange.rgba() && drawn.look == m_look &&
            drawn.face == face) {
            m_tray->setIcon(drawn.icon);
            return;
        }
    }
    QIcon icon;
    for (const double scale : {1.0, 2.0})
        icon.addPixmap(QPixmap::fromImage(drawStatusItem(m_look, tint, orange, scale)));
    // Enough for a motion's frames at one countdown; older pictures make way.
    constexpr std::size_t kept = 16;
    DrawnIcon drawn{m_look, tint.rgba(), orange.rgba(), face, icon};
    if (m_drawn.size() < kept)
        m_drawn.push_back(std::move(drawn));
    else
        m_drawn[std::exchange(m_nextDrawn, (m_nextDrawn + 1) % kept)] = std::move(drawn);
    m_tray->setIcon(icon);
}

void TrayStatusItemHost::presentMenu(const MenuSpec& menu) {
    if (m_menu)
        m_menu->close();
    QMenu* rendered = renderMenu(menu);
    m_menu = rendered;
    connect(rendered, &QMenu::aboutToShow, this, [this] {
        if (onMenuWillOpen)
            onMenuWillOpen();
    });
    connect(rendered, &QMenu::aboutToHide, this, [this, rendered] {
        // After the chosen row's action has run.
        rendered->deleteLater();
        if (onMenuDidClose)
            onMenuDidClose();
    });
    rendered->popup(QCursor::pos());
}

void TrayStatusItemHost::refreshOpenMenu(const MenuSpec& menu) {
    if (m_menu)
        refreshRenderedMenu(*m_menu, menu);
}

} // namespace oculant
