#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// The actions a global shortcut can run, in the order they are registered and listed.
enum class ShortcutAction { toggle, startDefault, stop, start15, start60, toggleDisplay, openMenu };

inline constexpr std::array<ShortcutAction, 7> allShortcutActions{
    ShortcutAction::toggle,  ShortcutAction::startDefault,  ShortcutAction::stop,     ShortcutAction::start15,
    ShortcutAction::start60, ShortcutAction::toggleDisplay, ShortcutAction::openMenu,
};

std::string_view rawValue(ShortcutAction action);
std::optional<ShortcutAction> shortcutActionFrom(std::string_view rawValue);
// The title shown beside the action's shortcut, for example "Start or stop".
std::string_view label(ShortcutAction action);

} // namespace oculant
