/*
 * Records, validates, names and stores global key shortcuts. fromEvent turns a key-down into
 * modifier bits and a key name through nameOfKey, and keeps the result only if isValid accepts it.
 * nameOfKey tries the fixed table of named keys first, then the key's own characters upper-cased
 * with ICU, then "Key " with the code. A single shortcut is stored as an object, and a whole map
 * is stored as a flat array of action names and objects. fromJSON does not validate, so isValid
 * must be checked separately where a valid set is needed.
 */
#include "OculantServices/Shortcuts/AwakeShortcut.h"

#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantServices/Shortcuts/ShortcutText.h"

#include <array>
#include <unicode/ustring.h>
#include <utility>

namespace oculant {

namespace {

// True when the text holds a C0 or C1 control character or DEL.
bool hasControlCharacter(std::string_view text) {
    // Works on bytes: C0 and DEL are single bytes, and C1 needs the two-byte check below. For
    // example, "a" followed by U+0085 is 61 C2 85 and is caught at the C2.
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

// Keys whose names are not the characters they type.
constexpr std::array<std::pair<std::int64_t, std::string_view>, 37> namedKeys{{
    {36, "Return"},        {48, "Tab"},        {49, "Space"},        {51, "Delete"},    {53, "Escape"},
    {71, "Clear"},         {76, "Keypad Enter"}, {114, "Help"},      {115, "Home"},     {116, "Page Up"},
    {117, "Forward Delete"}, {119, "End"},     {121, "Page Down"},   {123, "\u2190"},  {124, "\u2192"},
    {125, "\u2193"},      {126, "\u2191"},
    {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
    {100, "F8"},  {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
    {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},
}};

// The key's characters upper-cased, or nothing when they are empty, hold a control character or
// a character of the range the Mac uses for function keys (U+F700...U+F8FF).
std::optional<std::string> typedKeyName(std::string_view characters) {
    if (characters.empty() || hasControlCharacter(characters))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // This first call uses no buffer and only asks for the UTF-16 length. For that call
    // U_BUFFER_OVERFLOW_ERROR is the expected result; any other failure, such as invalid UTF-8,
    // rejects the text.
    u_strFromUTF8(nullptr, 0, &length, characters.data(), static_cast<int32_t>(characters.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return std::nullopt;
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    // The second call converts into a buffer of exactly that length, so here any failure rejects.
    u_strFromUTF8(text.data(), length, nullptr, characters.data(), static_cast<int32_t>(characters.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // The function-key range lies in the Basic Multilingual Plane, so each such character is one
    // UTF-16 unit.
    for (const char16_t unit : text)
        if (unit >= 0xF700 && unit <= 0xF8FF)
            return std::nullopt;

    // Upper-casing may lengthen the text ("ß" becomes "SS").
    std::u16string upper(text.size() * 3 + 1, u'\0');
    status = U_ZERO_ERROR;
    const int32_t upperLength =
        u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), text.data(), length, "", &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Each UTF-16 unit gives at most three UTF-8 bytes, and a surrogate pair gives four bytes from
    // two units. The string is then cut to the length actually written.
    std::string result(static_cast<std::size_t>(upperLength) * 3, '\0');
    int32_t resultLength = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &resultLength, upper.data(), upperLength,
                &status);
    if (U_FAILURE(status))
        return std::nullopt;
    result.resize(static_cast<std::size_t>(resultLength));
    return result;
}

} // namespace

std::string AwakeShortcut::nameOfKey(std::int64_t keyCode, std::string_view charactersIgnoringModifiers) {
    // The table comes first so keys such as Space are named in words; " " contains no control
    // character and would otherwise be accepted as the name.
    for (const auto& [code, name] : namedKeys)
        if (code == keyCode)
            return std::string(name);
    if (auto typed = typedKeyName(charactersIgnoringModifiers))
        return *typed;
    // Reached when the table has no entry and the characters are rejected, for example code 7 with
    // empty characters gives "Key 7".
    return "Key " + std::to_string(keyCode);
}

std::optional<AwakeShortcut> AwakeShortcut::fromEvent(const KeyEvent& event) {
    // Releases and auto-repeats are ignored, so holding a key records it once.
    if (!event.isKeyDown || event.isRepeat)
        return std::nullopt;
    AwakeShortcut shortcut;
    shortcut.keyCode = event.keyCode;
    // For example, shift and command flags (0b1001) become 0x200 | 0x100 = 0x300. Caps lock,
    // function and numeric-pad flags are dropped.
    if (event.modifierFlags & KeyEvent::shiftKey)
        shortcut.modifiers |= shiftModifier;
    if (event.modifierFlags & KeyEvent::controlKey)
        shortcut.modifiers |= controlModifier;
    if (event.modifierFlags & KeyEvent::optionKey)
        shortcut.modifiers |= optionModifier;
    if (event.modifierFlags & KeyEvent::commandKey)
        shortcut.modifiers |= commandModifier;
    shortcut.keyName = nameOfKey(event.keyCode, event.charactersIgnoringModifiers);
    // A name that is too long, or a combination without control or command (shift-D alone), is
    // rejected here.
    if (!shortcut.isValid())
        return std::nullopt;
    return shortcut;
}

bool AwakeShortcut::isValid() const {
    if (keyCode < 0 || keyCode > maximumKeyCode)
        return false;
    // allowedModifiers is 0x100 | 0x200 | 0x800 | 0x1000 = 0x1B00, so any other bit fails.
    if ((modifiers & ~allowedModifiers) != 0)
        return false;
    // Shift and option alone are not enough.
    if ((modifiers & (controlModifier | commandModifier)) == 0)
        return false;
    if (keyName.empty() || hasControlCharacter(keyName))
        return false;
    // Counted in graphemes, not bytes: "É" is two bytes but one character.
    return graphemeCount(keyName) <= maximumKeyNameLength;
}

std::string AwakeShortcut::displayName() const { return shortcutText(keyCode, modifiers, keyName); }

JSON AwakeShortcut::toJSON() const {
    JSON object = JSON::object();
    object["keyCode"] = keyCode;
    object["modifiers"] = modifiers;
    object["keyName"] = keyName;
    return object;
}

AwakeShortcut AwakeShortcut::fromJSON(const JSON& value) {
    json::requireObject(value, "shortcut");
    AwakeShortcut shortcut;
    // A missing key or a value of the wrong type throws; out-of-range values pass through
    // unchanged.
    shortcut.keyCode = json::integer(json::requireKey(value, "keyCode"), "keyCode");
    shortcut.modifiers = json::integer(json::requireKey(value, "modifiers"), "modifiers");
    shortcut.keyName = json::string(json::requireKey(value, "keyName"), "keyName");
    return shortcut;
}

ShortcutMap AwakeShortcut::defaults() {
    return {
        {ShortcutAction::toggle, AwakeShortcut{2, controlModifier | optionModifier | commandModifier, "D"}}};
}

JSON shortcutsToJSON(const ShortcutMap& shortcuts) {
    JSON array = JSON::array();
    // Map iteration follows the enum order, so the stored array has a stable order.
    for (const auto& [action, shortcut] : shortcuts) {
        array.push_back(std::string(rawValue(action)));
        array.push_back(shortcut.toJSON());
    }
    return array;
}

ShortcutMap shortcutsFromJSON(const JSON& value) {
    if (!value.is_array())
        throw JSONDecodeError("Expected an array for shortcuts.");
    // The even-count check guarantees that value[i + 1] exists for every i the loop reaches.
    if (value.size() % 2 != 0)
        throw JSONDecodeError("Expected an action and a shortcut for every entry of shortcuts.");
    ShortcutMap shortcuts;
    for (std::size_t i = 0; i < value.size(); i += 2) {
        const std::string name = json::string(value[i], "a shortcut action");
        const auto action = shortcutActionFrom(name);
        if (!action)
            throw JSONDecodeError("Unknown shortcut action \"" + name + "\".");
        // Assignment overwrites, so a later pair for the same action replaces the earlier one.
        shortcuts[*action] = AwakeShortcut::fromJSON(value[i + 1]);
    }
    return shortcuts;
}

} // namespace oculant
