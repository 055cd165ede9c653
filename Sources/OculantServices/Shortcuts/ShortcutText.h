#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oculant {

// A global key combination as this platform's desktops write it, the way Qt's native text does
// on Linux: the modifiers held, each followed by "+", in the order "Meta" (command, the key X
// calls Super), "Ctrl" (control), "Alt" (option), "Shift"; then "Num+" for a key of the numeric
// keypad; then the key's name. Keys whose Mac name differs from the one here are named by their
// key code ("Backspace", "Del", "Esc", "PgUp", "Left", ...); any other key by `keyName` as it
// was recorded ("D", "F5", "1"). The default toggle shortcut reads "Meta+Ctrl+Alt+D".
//
// Every shortcut the user sees (the Hot Keys page, its recorder, the General page, the
// status line's notices) goes through this one function.
std::string shortcutText(std::int64_t keyCode, std::int64_t modifiers, std::string_view keyName);

} // namespace oculant
