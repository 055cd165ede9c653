#include "OculantUI/MenuBar/AwakeMenuRenderer.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace oculant {

namespace {

void apply(QAction& action, const MenuItemSpec& item) {
    action.setText(menuTitle(item.title));
    action.setEnabled(item.enabled);
    if (item.checked || action.isCheckable()) {
        action.setCheckable(true);
        action.setChecked(item.checked);
    }
}

void fill(QMenu& menu, const std::vector<MenuItemSpec>& items) {
    // Every row is enabled exactly as the menu says.
    menu.setSeparatorsCollapsible(false);
    menu.setToolTipsVisible(false);
    for (const MenuItemSpec& item : items) {
        switch (item.kind) {
        case MenuItemSpec::Kind::separator:
            menu.addSeparator();
            continue;
        case MenuItemSpec::Kind::submenu: {
            QMenu* submenu = menu.addMenu(menuTitle(item.title));
            fill(*submenu, item.submenu);
            continue;
        }
        case MenuItemSpec::Kind::header:
        case MenuItemSpec::Kind::status:
        case MenuItemSpec::Kind::action:
            break;
        }
        QAction* action = menu.addAction(QString());
        apply(*action, item);
        if (item.kind == MenuItemSpec::Kind::header) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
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
        apply(*actions[i], item);
    }
}

} // namespace oculant
