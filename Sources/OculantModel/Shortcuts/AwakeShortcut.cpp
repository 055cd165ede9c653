/*
 * Checks, shows and stores one hot key. isValid bounds the key code, modifiers and key name;
 * displayName writes the modifier symbols before the name. The JSON functions convert one
 * shortcut, and a whole map as a flat array alternating action name and shortcut object. defaults
 * gives the one default binding.
 */
#include "OculantModel/Shortcuts/AwakeShortcut.h"

#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

namespace {

// True when the text holds a C0 or C1 control character or DEL.
bool hasControlCharacter(std::string_view text) {
    // The scan goes byte by byte, not by code point. Other multi-byte UTF-8 characters never
    // match, since none of their bytes is below 0x20 or equal to 0x7F, and only a C2 lead is
    // paired with its next byte.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F)
            return true;
        // U+0080...U+009F are encoded as C2 80...C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

} // namespace

bool AwakeShortcut::isValid() const {
    // The key code must lie in [0, maximumKeyCode].
    if (keyCode < 0 || keyCode > maximumKeyCode)
        return false;
    // Any bit outside allowedModifiers refuses the shortcut.
    if ((modifiers & ~allowedModifiers) != 0)
        return false;
    // Option or Shift alone are not enough; Control or Command must be among the modifiers.
    if ((modifiers & (controlModifier | commandModifier)) == 0)
        return false;
    if (keyName.empty() || hasControlCharacter(keyName))
        return false;
    // The length limit applies to graphemeCount, not to the byte size.
    return graphemeCount(keyName) <= maximumKeyNameLength;
}

std::string AwakeShortcut::displayName() const {
    // The symbols always come in the order Control, Option, Shift, Command; the default control,
    // option and command with "D" reads "⌃⌥⌘D".
    std::string text;
    if (modifiers & controlModifier)
        text += "\u2303";
    if (modifiers & optionModifier)
        text += "\u2325";
    if (modifiers & shiftModifier)
        text += "\u21E7";
    if (modifiers & commandModifier)
        text += "\u2318";
    return text + keyName;
}

JSON AwakeShortcut::toJSON() const {
    JSON object = JSON::object();
    object["keyCode"] = keyCode;
    object["modifiers"] = modifiers;
    object["keyName"] = keyName;
    return object;
}

AwakeShortcut AwakeShortcut::fromJSON(const JSON& value) {
    // No validity check is made here: a stored shortcut that fails isValid is still read, and
    // validationError decides later.
    json::requireObject(value, "shortcut");
    AwakeShortcut shortcut;
    shortcut.keyCode = json::integer(json::requireKey(value, "keyCode"), "keyCode");
    shortcut.modifiers = json::integer(json::requireKey(value, "modifiers"), "modifiers");
    shortcut.keyName = json::string(json::requireKey(value, "keyName"), "keyName");
    return shortcut;
}

ShortcutMap AwakeShortcut::defaults() {
    // The only default binds `toggle`.
    return {
        {ShortcutAction::toggle, AwakeShortcut{2, controlModifier | optionModifier | commandModifier, "D"}}};
}

JSON shortcutsToJSON(const ShortcutMap& shortcuts) {
    JSON array = JSON::array();
    for (const auto& [action, shortcut] : shortcuts) {
        // Pairs follow the map's iteration order; a map of two actions gives an array of four
        // elements.
        array.push_back(std::string(rawValue(action)));
        array.push_back(shortcut.toJSON());
    }
    return array;
}

ShortcutMap shortcutsFromJSON(const JSON& value) {
    if (!value.is_array())
        throw JSONDecodeError("Expected an array for shortcuts.");
    // An odd length is refused before any element is read.
    if (value.size() % 2 != 0)
        throw JSONDecodeError("Expected an action and a shortcut for every entry of shortcuts.");
    ShortcutMap shortcuts;
    for (std::size_t i = 0; i < value.size(); i += 2) {
        const std::string name = json::string(value[i], "a shortcut action");
        const auto action = shortcutActionFrom(name);
        if (!action)
            throw JSONDecodeError("Unknown shortcut action \"" + name + "\".");
        // A repeated action name overwrites the earlier entry, so the last one wins; any throw
        // leaves no partial map returned.
        shortcuts[*action] = AwakeShortcut::fromJSON(value[i + 1]);
    }
    return shortcuts;
}

} // namespace oculant
