/*
 * Maps each ShortcutAction to its stored raw name and its display label through two seven-entry
 * tables. Both must follow the enum's declaration order. label indexes its array by the enum's
 * value, so toggle (0) reads "Start or stop".
 */
#include "OculantServices/Shortcuts/ShortcutAction.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<ShortcutAction, 7> shortcutActionNames{
    {"toggle", "startDefault", "stop", "start15", "start60", "toggleDisplay", "openMenu"}};
constexpr std::array<std::string_view, 7> actionLabels{
    "Start or stop",
    "Start with default duration",
    "Stop all and pause automation",
    "Keep awake for 15 minutes",
    "Keep awake for 1 hour",
    "Toggle display sleep for active holds",
    "Open menu bar menu",
};
} // namespace

std::string_view rawValue(ShortcutAction action) {
    return shortcutActionNames.rawValue(action);
}

std::optional<ShortcutAction> shortcutActionFrom(std::string_view raw) {
    return shortcutActionNames.from(raw);
}

std::string_view label(ShortcutAction action) {
    return actionLabels[static_cast<std::size_t>(action)];
}

} // namespace oculant
