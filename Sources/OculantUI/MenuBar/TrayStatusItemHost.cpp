#include "OculantUI/MenuBar/TrayStatusItemHost.h"

#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Glyphs/GlyphImageQt.h"
#include "OculantUI/MenuBar/AwakeMenuRenderer.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>
#include <utility>

namespace oculant {

namespace {

// The bitmap to draw the glyph from at `width` pixels: the smallest at least that wide, else the
// widest (pictures are shrunk rather than blown up where they can be).
const GlyphBitmap* trayGlyphSource(const GlyphImage& image, int width) {
    const GlyphBitmap* chosen = nullptr;
    for (const GlyphBitmap& bitmap : image.representations) {
        if (!bitmap.isValid())
            continue;
        const bool wideEnough = bitmap.width >= width;
        const bool chosenWideEnough = chosen && chosen->width >= width;
        if (!chosen || (wideEnough && (!chosenWideEnough || bitmap.width < chosen->width)) ||
            (!wideEnough && !chosenWideEnough && bitmap.width > chosen->width))
            chosen = &bitmap;
    }
    return chosen;
}

} // namespace

QRect trayGlyphRect(int size) {
    const int height = static_cast<int>(std::lround(size * GlyphImage::pointHeight / GlyphImage::pointWidth));
    return {0, (size - height) / 2, size, height};
}

QRectF trayMarkRect(int size) {
    const double diameter = static_cast<double>(std::lround(size * 5.0 / 16));
    return {size - diameter, 0, diameter, diameter};
}

QImage drawStatusItem(const StatusItemLook& look, const QColor& tint, const QColor& orange, int size) {
    QImage layer(size, size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // 1. The glyph at the full size of its place.
        const QRect glyphRect = trayGlyphRect(size);
        if (const GlyphBitmap* bitmap = look.image ? trayGlyphSource(*look.image, glyphRect.width()) : nullptr) {
            QImage glyph = toQImage(*bitmap);
            if (look.image->isTemplate) {
                QPainter tinting(&glyph);
                tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
                tinting.fillRect(glyph.rect(), tint);
            }
            painter.drawImage(glyphRect, glyph);
        }
        // 2. The mark: a ring cleared out of the glyph, then the dot inside it.
        if (look.attentionMark) {
            const QRectF mark = trayMarkRect(size);
            const double ring = std::max(1, size / 22);
            painter.setPen(Qt::NoPen);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.setBrush(Qt::black);
            painter.drawEllipse(mark.adjusted(-ring, -ring, ring, ring));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setBrush(orange);
            painter.drawEllipse(mark);
        }
    }
    if (look.alpha >= 1)
        return layer;
    // 3. The item's opacity over the whole picture.
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setOpacity(std::max(0.0, look.alpha));
    painter.drawImage(0, 0, layer);
    return picture;
}

TrayHostReading TrayHostReading::desktop() {
    return {.trayForeground = [] { return readXEmbedTrayForeground(); },
            .iconTheme = []() -> std::optional<std::string> {
                if (QIcon::themeName().isEmpty())
                    return std::nullopt;
                return QIcon::themeName().toStdString();
            }};
}

TrayStatusItemHost::TrayStatusItemHost(QObject* parent, TrayHostReading reading)
    : QObject(parent), m_tray(new QSystemTrayIcon(this)), m_reading(std::move(reading)) {
    m_tray->setObjectName(QStringLiteral("statusItem"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!onClick || reason == QSystemTrayIcon::DoubleClick)
            return;
        // A click the tray cannot name counts as the left button.
        onClick(reason == QSystemTrayIcon::Context ? StatusItemClick::right : StatusItemClick::left);
    });
}

TrayStatusItemHost::~TrayStatusItemHost() {
    if (m_menu) {
        // Closing a menu while the host goes must not call back into a controller that is going too.
        onMenuDidClose = nullptr;
        delete m_menu.data();
    }
}

void TrayStatusItemHost::setVisible(bool visible) {
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (visible) {
        // The picture first: a tray item shown without one is empty until it comes. The window
        // of an earlier showing is gone with it.
        followIconWindow(nullptr);
        redraw();
        m_tray->show();
        followIconWindow(trayIconWindow());
    } else {
        m_tray->hide();
    }
    seenMayHaveChanged();
}

bool TrayStatusItemHost::canBeSeen() const {
    if (!m_visible)
        return false;
    if (!m_iconWindow)
        return true;
    const QWindow* handle = m_iconWindow->windowHandle();
    return m_iconWindow->isVisible() && handle && handle->isExposed();
}

QWidget* TrayStatusItemHost::trayIconWindow() const {
    // Qt embeds the icon in a top-level widget of its own, by this name; where the icon goes to
    // the desktop otherwise there is none.
    if (m_visible)
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("QSystemTrayIconSys"))
                return widget;
    return nullptr;
}

void TrayStatusItemHost::watchIconWindow(QWidget* window) {
    followIconWindow(window);
    seenMayHaveChanged();
}

void TrayStatusItemHost::followIconWindow(QWidget* window) {
    if (m_iconWindow != window) {
        if (m_iconWindow)
            m_iconWindow->removeEventFilter(this);
        disconnect(m_iconWindowGone);
        if (m_watchedHandle)
            m_watchedHandle->removeEventFilter(this);
        m_watchedHandle = nullptr;
        m_iconWindow = window;
        if (window) {
            // Shown or hidden, the widget says so; on screen or off, its native window does. A
            // tray that goes and comes back has the widget hidden and shown again; one that Qt
            // replaces is looked for once Qt has made it.
            window->installEventFilter(this);
            m_iconWindowGone = connect(window, &QObject::destroyed, this, [this] {
                seenMayHaveChanged();
                QMetaObject::invokeMethod(
                    this, [this] { watchIconWindow(trayIconWindow()); }, Qt::QueuedConnection);
            });
        }
    }
    if (m_iconWindow && m_iconWindow->windowHandle() != m_watchedHandle) {
        if (m_watchedHandle)
            m_watchedHandle->removeEventFilter(this);
        m_watchedHandle = m_iconWindow->windowHandle();
        if (m_watchedHandle)
            m_watchedHandle->installEventFilter(this);
    }
    readTrayColors();
}

void TrayStatusItemHost::readTrayColors() {
    m_trayForeground.reset();
    if (m_iconWindow && m_reading.trayForeground)
        m_trayForeground = m_reading.trayForeground();
}

TrayHostFacts TrayStatusItemHost::hostFacts() const {
    TrayHostFacts facts;
    if (m_iconWindow)
        facts.trayForeground = m_trayForeground;
    else if (m_reading.iconTheme)
        facts.notifierIconTheme = m_reading.iconTheme();
    return facts;
}

bool TrayStatusItemHost::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_iconWindow && (type == QEvent::Show || type == QEvent::Hide))
        // A widget shown again may have a new native window, and its tray new colours.
        watchIconWindow(m_iconWindow);
    else if (watched == m_iconWindow && type == QEvent::PaletteChange) {
        // The desktop changed its colours: the tray may have too.
        readTrayColors();
        redraw();
    } else if (watched == m_watchedHandle && type == QEvent::Expose)
        seenMayHaveChanged();
    return QObject::eventFilter(watched, event);
}

void TrayStatusItemHost::seenMayHaveChanged() {
    const bool seen = canBeSeen();
    if (seen == m_seen)
        return;
    m_seen = seen;
    // Out of sight nothing was drawn: the look as it stands now.
    if (seen)
        redraw();
    if (onSeenChange)
        onSeenChange();
}

void TrayStatusItemHost::setImage(const GlyphImage& image) {
    m_look.image = image;
    redraw();
}

void TrayStatusItemHost::setTitle(const StatusItemTitle& title) {
    if (m_look.attentionMark == title.attentionMark)
        return;
    m_look.attentionMark = title.attentionMark;
    redraw();
}

void TrayStatusItemHost::setAlpha(double alpha) {
    if (m_look.alpha == alpha)
        return;
    m_look.alpha = alpha;
    redraw();
}

void TrayStatusItemHost::setToolTip(const std::string& text) {
    // Set at every refresh of the item, which comes when the status line or the countdown reads
    // differently and at the model's other changes; the tray is told only of a new text.
    const QString tip = plainToolTip(text);
    if (m_tray->toolTip() != tip)
        m_tray->setToolTip(tip);
}

void TrayStatusItemHost::redraw() {
    // Hidden or out of sight, nothing is drawn: coming into sight draws the look as it stands
    // then.
    if (!canBeSeen())
        return;
    const QColor tint = trayGlyphColor(hostFacts(), QApplication::palette().color(QPalette::WindowText));
    const QColor orange = DesignPalette::orange().resolve();
    const QIcon* icon = nullptr;
    for (const DrawnIcon& drawn : m_drawn)
        if (drawn.tint == tint.rgba() && drawn.orange == orange.rgba() && drawn.look == m_look) {
            icon = &drawn.icon;
            break;
        }
    if (!icon) {
        QIcon made;
        for (const int size : trayIconSizes)
            made.addPixmap(QPixmap::fromImage(drawStatusItem(m_look, tint, orange, size)));
        ++m_drawCount;
        // Enough for a motion's frames with and without the mark; older pictures make way.
        constexpr std::size_t kept = 16;
        DrawnIcon drawn{m_look, tint.rgba(), orange.rgba(), made};
        if (m_drawn.size() < kept) {
            m_drawn.push_back(std::move(drawn));
            icon = &m_drawn.back().icon;
        } else {
            const std::size_t slot = std::exchange(m_nextDrawn, (m_nextDrawn + 1) % kept);
            m_drawn[slot] = std::move(drawn);
            icon = &m_drawn[slot].icon;
        }
    }
    // Handing the tray its icon repaints the item: only a different icon is handed over.
    if (icon->cacheKey() == m_shownIcon)
        return;
    m_shownIcon = icon->cacheKey();
    ++m_iconChanges;
    m_tray->setIcon(*icon);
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
