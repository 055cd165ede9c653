#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace oculant {

// One row of a menu, as plain data: the awake menu builds these and the shell renders them.
// Titles are the system's text as they stand; the renderer makes them safe for its toolkit.
struct MenuItemSpec {
    enum class Kind { header, status, action, separator, submenu };

    Kind kind = Kind::action;
    std::string title;
    // A single character used with the platform's default modifier; empty for none.
    std::string keyEquivalent;
    bool enabled = true;
    bool checked = false;
    std::function<void()> action;        // `action` rows
    std::vector<MenuItemSpec> submenu;   // `submenu` rows
    // Where a name the user or a file gave sits in `title` (bytes), between fixed text ("Stop ",
    // " (25m left)"). A title too wide for its menu loses the end of that name and keeps the
    // text around it; a title without one (length 0) loses its own end.
    std::size_t nameStart = 0;
    std::size_t nameLength = 0;

    // This row with the `length` bytes from `start` of its title marked as its name.
    MenuItemSpec withName(std::size_t start, std::size_t length) && {
        nameStart = std::min(start, title.size());
        nameLength = std::min(length, title.size() - nameStart);
        return std::move(*this);
    }

    static MenuItemSpec header(std::string title) { return row(Kind::header, std::move(title), false); }
    static MenuItemSpec status(std::string title) { return row(Kind::status, std::move(title), false); }
    static MenuItemSpec separator() { return row(Kind::separator, {}, false); }
    static MenuItemSpec command(std::string title, std::function<void()> action, std::string key = {}) {
        MenuItemSpec item = row(Kind::action, std::move(title), true);
        item.keyEquivalent = std::move(key);
        item.action = std::move(action);
        return item;
    }
    static MenuItemSpec menu(std::string title, std::vector<MenuItemSpec> items) {
        MenuItemSpec item = row(Kind::submenu, std::move(title), true);
        item.submenu = std::move(items);
        return item;
    }

private:
    static MenuItemSpec row(Kind kind, std::string title, bool enabled) {
        MenuItemSpec item;
        item.kind = kind;
        item.title = std::move(title);
        item.enabled = enabled;
        return item;
    }
};

// A whole menu: its rows in order.
struct MenuSpec {
    std::vector<MenuItemSpec> items;
};

} // namespace oculant
