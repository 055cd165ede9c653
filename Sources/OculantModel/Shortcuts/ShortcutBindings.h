#pragma once

#include "OculantModel/Shortcuts/AwakeShortcut.h"

#include <optional>
#include <string>

namespace oculant {

// Installs a whole set of global shortcuts at once.
class ShortcutBindings {
  public:
    static constexpr std::string_view invalidShortcutText =
        "Include Control or Command with a key. Record another shortcut.";
    static constexpr std::string_view duplicateShortcutText =
        "That shortcut is already assigned to another Oculant action.";

    // Nothing when the set is acceptable (an empty set is). Otherwise the first problem, in the
    // set's order: a shortcut that is not valid, else two actions sharing key code and
    // modifiers (key names are not compared).
    static std::optional<std::string> validationError(const ShortcutMap& shortcuts);
};

} // namespace oculant
