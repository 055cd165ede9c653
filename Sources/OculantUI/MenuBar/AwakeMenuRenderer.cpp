#include "OculantUI/MenuBar/AwakeMenuRenderer.h"

#include "OculantPlatform/Foundation/InertText.h"

#include <QAction>
#include <QFont>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMenu>

#include <algorithm>
#include <map>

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
// tooltip then (and no tooltip otherwise). `fixedAtLeast`: see menuTitle.
void setRowTitle(QAction& action, const MenuItemSpec& item, const QFont& font, int fixedAtLeast = 0) {
    const QString shown = menuTitle(item.title, font, item.nameStart, item.nameLength, fixedAtLeast);
    action.setText(shown);
    action.setToolTip(shown == menuTitle(item.title) ? QString() : plainToolTip(inertText(item.title)));
}

// The name a row carries, as its title holds it; empty without one.
std::string rowName(const MenuItemSpec& item) {
    if (item.nameLength == 0 || item.nameStart >= item.title.size())
        return {};
    return item.title.substr(item.nameStart, item.nameLength);
}

// Rows of one menu that carry the same name (the Extend rows of one hold) shorten it alike: each
// as though its fixed text were as wide as the widest among them.
std::map<std::string, int> widestFixedTexts(const QMenu& menu, const std::vector<MenuItemSpec>& items) {
    std::map<std::string, int> widest;
    for (const MenuItemSpec& item : items) {
        const std::string name = rowName(item);
        if (name.empty() || item.kind == MenuItemSpec::Kind::separator)
            continue;
        const QFontMetrics metrics(menuRowFont(menu, item));
        const QString fixed = QString::fromStdString(inertText(item.title.substr(0, item.nameStart)) +
                                                     inertText(item.title.substr(item.nameStart + name.size())));
        int& width = widest[name];
        width = std::max(width, metrics.horizontalAdvance(fixed));
    }
    return widest;
}

int reservedFixedWidth(const std::map<std::string, int>& widest, const MenuItemSpec& item) {
    const auto found = widest.find(rowName(item));
    return found == widest.end() ? 0 : found->second;
}

void apply(QAction& action, const MenuItemSpec& item, const QFont& font, int fixedWidth = 0) {
    setRowTitle(action, item, font, fixedWidth);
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
    const auto widest = widestFixedTexts(menu, items);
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
        apply(*action, item, font, reservedFixedWidth(widest, item));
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
    return QString::fromStdString(inertText(text)).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

int menuTitleWidth(const QFont& font) { return 50 * QFontMetrics(font).averageCharWidth(); }

QString menuTitle(const std::string& text, const QFont& font, std::size_t nameStart, std::size_t nameLength,
                  int fixedAtLeast) {
    const QFontMetrics metrics(font);
    const int limit = menuTitleWidth(font);
    // Each part shows inertly on its own, so the name keeps its place between the fixed texts.
    const std::size_t start = std::min(nameStart, text.size());
    const std::size_t length = nameLength == 0 ? 0 : std::min(nameLength, text.size() - start);
    const QString before = QString::fromStdString(inertText(text.substr(0, start)));
    const QString name = QString::fromStdString(inertText(text.substr(start, length)));
    const QString after = QString::fromStdString(inertText(text.substr(start + length)));
    const QString whole = before + name + after;
    // The room another row with the same name leaves it, beyond this row's own fixed text.
    const int fixed = metrics.horizontalAdvance(before + after);
    const int extra = length > 0 ? std::max(0, fixedAtLeast - fixed) : 0;
    // Measured as shown, with "&" single.
    QString shown = whole;
    if (metrics.horizontalAdvance(whole) + extra > limit) {
        const int ellipsis = metrics.horizontalAdvance(QChar(0x2026));
        shown = metrics.elidedText(whole, Qt::ElideRight, limit);
        // The name gives up its end; the parts are measured apart, so the whole is measured
        // again and the name shortened further while it is still too wide.
        if (length > 0 && fixed + extra + 2 * ellipsis <= limit) {
            for (int room = limit - fixed - extra; room >= ellipsis; room -= ellipsis) {
                const QString candidate = before + metrics.elidedText(name, Qt::ElideRight, room) + after;
                if (metrics.horizontalAdvance(candidate) + extra <= limit) {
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
