#include "OculantUI/MenuBar/AwakeMenuRenderer.h"

#include <QAction>
#include <QFont>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMenu>

#include <algorithm>

namespace oculant {

namespace {

// The font a row is drawn in: the menu's, bold for the header.
QFont menuRowFont(const QMenu& menu, const MenuItemSpec& item) {
    QFont font = menu.font();
    if (item.kind == MenuItemSpec::Kind::header)
        font.setBold(true);
    return font;
}

// The row's title, shortened to the menu's width when it must be, with the whole title as its
// tooltip then (and no tooltip otherwise).
void setRowTitle(QAction& action, const MenuItemSpec& item, const QFont& font) {
    const QString shown = menuTitle(item.title, font, item.nameStart, item.nameLength);
    action.setText(shown);
    action.setToolTip(shown == menuTitle(item.title) ? QString() : plainToolTip(item.title));
}

void apply(QAction& action, const MenuItemSpec& item, const QFont& font) {
    setRowTitle(action, item, font);
    action.setEnabled(item.enabled);
    if (item.checked || action.isCheckable()) {
        action.setCheckable(true);
        action.setChecked(item.checked);
    }
}

void fill(QMenu& menu, const std::vector<MenuItemSpec>& items) {
    // Every row is enabled exactly as the menu says; tooltips are set only on shortened rows.
    menu.setSeparatorsCollapsible(false);
    menu.setToolTipsVisible(true);
    for (const MenuItemSpec& item : items) {
        switch (item.kind) {
        case MenuItemSpec::Kind::separator:
            menu.addSeparator();
            continue;
        case MenuItemSpec::Kind::submenu: {
            QMenu* submenu = menu.addMenu(QString());
            setRowTitle(*submenu->menuAction(), item, menuRowFont(menu, item));
            fill(*submenu, item.submenu);
            continue;
        }
        case MenuItemSpec::Kind::header:
        case MenuItemSpec::Kind::status:
        case MenuItemSpec::Kind::action:
            break;
        }
        QAction* action = menu.addAction(QString());
        const QFont font = menuRowFont(menu, item);
        apply(*action, item, font);
        if (item.kind == MenuItemSpec::Kind::header)
            action->setFont(font);
        if (!item.keyEquivalent.empty())
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(item.keyEquivalent)));
        if (item.action)
            QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
    }
}

} // namespace

QString menuTitle(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

int menuTitleWidth(const QFont& font) { return 50 * QFontMetrics(font).averageCharWidth(); }

QString menuTitle(const std::string& text, const QFont& font, std::size_t nameStart, std::size_t nameLength) {
    const QFontMetrics metrics(font);
    const int limit = menuTitleWidth(font);
    const QString whole = QString::fromStdString(text);
    // Measured as shown, with "&" single.
    QString shown = whole;
    if (metrics.horizontalAdvance(whole) > limit) {
        const std::size_t start = std::min(nameStart, text.size());
        const std::size_t length = nameLength == 0 ? 0 : std::min(nameLength, text.size() - start);
        const QString before = QString::fromStdString(text.substr(0, start));
        const QString name = QString::fromStdString(text.substr(start, length));
        const QString after = QString::fromStdString(text.substr(start + length));
        const int fixed = metrics.horizontalAdvance(before + after);
        const int ellipsis = metrics.horizontalAdvance(QChar(0x2026));
        shown = metrics.elidedText(whole, Qt::ElideRight, limit);
        // The name gives up its end; the parts are measured apart, so the whole is measured
        // again and the name shortened further while it is still too wide.
        if (length > 0 && fixed + 2 * ellipsis <= limit) {
            for (int room = limit - fixed; room >= ellipsis; room -= ellipsis) {
                const QString candidate = before + metrics.elidedText(name, Qt::ElideRight, room) + after;
                if (metrics.horizontalAdvance(candidate) <= limit) {
                    shown = candidate;
                    break;
                }
            }
        }
    }
    return shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString plainToolTip(const std::string& text) {
    // Qt reads a tooltip as rich text when it looks like markup; escaped and wrapped in a
    // paragraph, it always shows the text itself.
    return QStringLiteral("<p style='white-space:pre'>") + QString::fromStdString(text).toHtmlEscaped() +
           QStringLiteral("</p>");
}

QMenu* renderMenu(const MenuSpec& menu, QWidget* parent) {
    auto* rendered = new QMenu(parent);
    rendered->setObjectName(QStringLiteral("awakeMenu"));
    fill(*rendered, menu.items);
    return rendered;
}

void refreshRenderedMenu(QMenu& rendered, const MenuSpec& menu) {
    const QList<QAction*> actions = rendered.actions();
    for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(menu.items.size()); ++i) {
        const MenuItemSpec& item = menu.items[static_cast<std::size_t>(i)];
        if (item.kind == MenuItemSpec::Kind::separator || item.kind == MenuItemSpec::Kind::submenu)
            continue;
        apply(*actions[i], item, menuRowFont(rendered, item));
    }
}

} // namespace oculant
