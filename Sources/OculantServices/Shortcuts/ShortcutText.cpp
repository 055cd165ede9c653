#include "OculantServices/Shortcuts/ShortcutText.h"

#include "OculantServices/Shortcuts/AwakeShortcut.h"

#include <algorithm>
#include <array>
#include <utility>

namespace oculant {

namespace {

// The keys named for what they do rather than for a character they type, by their Mac key code,
// with this platform's names. Function keys and the keys that type a character keep the name
// they were recorded with.
constexpr std::array<std::pair<std::int64_t, std::string_view>, 17> keyNames{{
    {36, "Return"},
    {48, "Tab"},
    {49, "Space"},
    {51, "Backspace"}, // the Mac's "Delete"
    {53, "Esc"},
    {71, "Clear"},
    {76, "Enter"}, // on the keypad
    {114, "Ins"},  // the Mac's "Help" key sits where Insert is
    {115, "Home"},
    {116, "PgUp"},
    {117, "Del"}, // the Mac's "Forward Delete"
    {119, "End"},
    {121, "PgDown"},
    {123, "Left"},
    {124, "Right"},
    {125, "Down"},
    {126, "Up"},
}};

// The keys of the numeric keypad, which Linux names "Num+" and the key.
constexpr std::array<std::int64_t, 17> keypadKeys{65, 67, 69, 75, 76, 78, 81, 82, 83,
                                                  84, 85, 86, 87, 88, 89, 91, 92};

} // namespace

std::string shortcutText(std::int64_t keyCode, std::int64_t modifiers, std::string_view keyName) {
    std::string text;
    if (modifiers & AwakeShortcut::commandModifier)
        text += "Meta+";
    if (modifiers & AwakeShortcut::controlModifier)
        text += "Ctrl+";
    if (modifiers & AwakeShortcut::optionModifier)
        text += "Alt+";
    if (modifiers & AwakeShortcut::shiftModifier)
        text += "Shift+";
    if (std::find(keypadKeys.begin(), keypadKeys.end(), keyCode) != keypadKeys.end())
        text += "Num+";
    const auto named = std::find_if(keyNames.begin(), keyNames.end(),
                                    [keyCode](const auto& entry) { return entry.first == keyCode; });
    text += named != keyNames.end() ? named->second : keyName;
    return text;
}

} // namespace oculant
