/*
 * Checks a shortcut set in two passes. Every shortcut must be valid before any duplicate is looked
 * for, so an invalid shortcut is reported even when a duplicate comes earlier in the set.
 */
#include "OculantModel/Shortcuts/ShortcutBindings.h"

#include <set>
#include <utility>

namespace oculant {

std::optional<std::string> ShortcutBindings::validationError(const ShortcutMap& shortcuts) {
    for (const auto& [action, shortcut] : shortcuts)
        if (!shortcut.isValid())
            return std::string(invalidShortcutText);
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    for (const auto& [action, shortcut] : shortcuts)
        if (!seen.emplace(shortcut.keyCode, shortcut.modifiers).second)
            return std::string(duplicateShortcutText);
    return std::nullopt;
}

} // namespace oculant
