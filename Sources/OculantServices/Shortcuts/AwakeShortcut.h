#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantServices/Shortcuts/KeyEvent.h"
#include "OculantServices/Shortcuts/ShortcutAction.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace oculant {

struct AwakeShortcut;

// The bound actions and their key combinations; unbound actions are absent. Iteration follows
// the declaration order of ShortcutAction.
using ShortcutMap = std::map<ShortcutAction, AwakeShortcut>;

// One global key combination: a hardware virtual key code, Carbon modifier bits and the text
// shown for the key ("D", "F5", "Space").
struct AwakeShortcut {
    static constexpr std::int64_t commandModifier = 0x100;
    static constexpr std::int64_t shiftModifier = 0x200;
    static constexpr std::int64_t optionModifier = 0x800;
    static constexpr std::int64_t controlModifier = 0x1000;
    static constexpr std::int64_t allowedModifiers = 0x1B00;
    static constexpr std::int64_t maximumKeyCode = 127;
    static constexpr std::size_t maximumKeyNameLength = 40;

    std::int64_t keyCode = 0;
    std::int64_t modifiers = 0;
    std::string keyName;

    // Key code 0...127; no modifier beyond control, option, shift and command, and at least
    // control or command; a key name of 1 to 40 characters without control characters.
    bool isValid() const;

    // A recorded key press: nothing for a release, a repeat, or a combination that is not
    // valid. Shift, control, option and command become modifier bits; other flags are ignored.
    static std::optional<AwakeShortcut> fromEvent(const KeyEvent& event);
    // The text shown for a key: the names of special keys, else the key's own characters
    // upper-cased, else "Key " and the code.
    static std::string nameOfKey(std::int64_t keyCode, std::string_view charactersIgnoringModifiers);

    // The combination with this platform's key names, "Meta+Ctrl+Alt+D" (see shortcutText).
    std::string displayName() const;

    // {"keyCode", "modifiers", "keyName"} in that order.
    JSON toJSON() const;
    // All three keys are required; the values are not validated. Throws JSONDecodeError.
    static AwakeShortcut fromJSON(const JSON& value);

    // The default set: toggle on control-option-command D.
    static ShortcutMap defaults();

    friend bool operator==(const AwakeShortcut&, const AwakeShortcut&) = default;
};

// A shortcut set is stored as an array alternating an action's raw name and its shortcut
// object, one pair per bound action: ["toggle", {...}, "stop", {...}].
JSON shortcutsToJSON(const ShortcutMap& shortcuts);
// Accepts only that array form; an odd element count, an unknown action name or a malformed
// shortcut throws JSONDecodeError. When an action appears twice the later pair wins.
ShortcutMap shortcutsFromJSON(const JSON& value);

} // namespace oculant
