/*
 * Checks the rules for shortcut values on their own, with no desktop involved: which key codes,
 * modifiers and names are valid, how a shortcut is shown as text, how a whole set is validated,
 * how a set is stored as JSON, how actions map to stored names, how a key gets its name, and when
 * a key press becomes a shortcut. Most tests walk a table of cases under SCOPED_TRACE, so a
 * failure names its row. The modifier constants come from the shared test support header.
 */
#include "OculantServices/Shortcuts/AwakeShortcut.h"
#include "OculantServices/Shortcuts/KeyEvent.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantServices/Shortcuts/ShortcutText.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/ShortcutModifiers.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

// A shortcut passes only with a key code from 0 to 127, control or command among its modifiers, no
// extra bit such as 0x80, and a name of 1 to 40 characters with no control character. A printable
// non-ASCII name, such as the arrow, passes.
TEST(AwakeShortcut, Validity) {
    struct Case {
        AwakeShortcut shortcut;
        bool valid;
    };
    const Case cases[] = {
        {{2, control | option | command, "D"}, true},
        {{0, command, "A"}, true},
        {{127, control, "Key 127"}, true},
        {{128, command, "X"}, false},
        {{-1, command, "X"}, false},
        {{2, shift | option, "D"}, false},
        {{2, 0, "D"}, false},
        {{2, command | 0x80, "D"}, false},
        {{2, command, ""}, false},
        {{2, command, std::string(40, 'K')}, true},
        {{2, command, std::string(41, 'K')}, false},
        {{2, command, "Tab\t"}, false},
        {{2, command, "\xC2\x85"}, false},    // U+0085, a C1 control
        {{2, command, "\xE2\x86\x90"}, true}, // ←
    };
    for (const auto& c : cases) {
        // Several rows share a name such as "D" or "X", so the trace joins the name and the code
        // to tell them apart.
        SCOPED_TRACE(c.shortcut.keyName + " " + std::to_string(c.shortcut.keyCode));
        EXPECT_EQ(c.shortcut.isValid(), c.valid);
    }
}

// Shortcuts read as this platform writes them (Qt's native text on Linux), not with the Mac's
// symbols: the modifiers in the order Meta, Ctrl, Alt, Shift, then "Num+" on the keypad, then
// the key, named as here where the Mac's name differs.
TEST(AwakeShortcut, DisplayNameUsesThisPlatformsKeyNames) {
    // The keypad rows get "Num+" from their key code alone. Code 83 named "1" reads
    // Ctrl+Alt+Num+1, while code 18 with the same name reads Ctrl+1, because the modifiers carry
    // no keypad bit.
    struct Case {
        AwakeShortcut shortcut;
        const char* text;
    };
    // The first row shows that the raw value 6400 reads as Meta, Ctrl and Alt together. The
    // defaults and validation tests use the same value.
    const Case cases[] = {
        // Every modifier alone and together, in their fixed order.
        {{2, 6400, "D"}, "Meta+Ctrl+Alt+D"},
        {{2, control, "D"}, "Ctrl+D"},
        {{2, option, "D"}, "Alt+D"},
        {{2, shift, "D"}, "Shift+D"},
        {{2, command, "D"}, "Meta+D"},
        {{2, 0, "D"}, "D"},
        {{2, control | shift, "D"}, "Ctrl+Shift+D"},
        {{2, command | shift, "D"}, "Meta+Shift+D"},
        {{49, command | shift | control | option, "Space"}, "Meta+Ctrl+Alt+Shift+Space"},
        // Keys named by their character or as on the Mac keep the recorded name.
        {{96, command, "F5"}, "Meta+F5"},
        {{90, control, "F20"}, "Ctrl+F20"},
        {{18, control, "1"}, "Ctrl+1"},
        {{24, control | shift, "="}, "Ctrl+Shift+="},
        {{39, control, "'"}, "Ctrl+'"},
        {{36, control, "Return"}, "Ctrl+Return"},
        {{48, control, "Tab"}, "Ctrl+Tab"},
        {{115, control, "Home"}, "Ctrl+Home"},
        {{119, control, "End"}, "Ctrl+End"},
        {{71, control, "Clear"}, "Ctrl+Clear"},
        // Keys the Mac names otherwise, by their key code.
        {{51, control, "Delete"}, "Ctrl+Backspace"},
        {{117, control, "Forward Delete"}, "Ctrl+Del"},
        {{53, control, "Escape"}, "Ctrl+Esc"},
        {{114, control, "Help"}, "Ctrl+Ins"},
        {{116, control, "Page Up"}, "Ctrl+PgUp"},
        {{121, control, "Page Down"}, "Ctrl+PgDown"},
        {{123, command, "\u2190"}, "Meta+Left"},
        {{124, command, "\u2192"}, "Meta+Right"},
        {{125, command, "\u2193"}, "Meta+Down"},
        {{126, command, "\u2191"}, "Meta+Up"},
        // The numeric keypad.
        {{76, control, "Keypad Enter"}, "Ctrl+Num+Enter"},
        {{83, control | option, "1"}, "Ctrl+Alt+Num+1"},
        {{69, control, "+"}, "Ctrl+Num++"},
        {{65, control, "."}, "Ctrl+Num+."},
        // A key without a name of its own.
        {{10, control, "Key 10"}, "Ctrl+Key 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each row checks both the member and the free function, so the two must give identical
        // text from the same code, modifiers and name.
        EXPECT_EQ(c.shortcut.displayName(), c.text);
        EXPECT_EQ(shortcutText(c.shortcut.keyCode, c.shortcut.modifiers, c.shortcut.keyName), c.text);
    }
}

// validationError returns nothing for an acceptable map and otherwise the text shown to the user.
// An empty map and the defaults both pass.
TEST(ShortcutBindings, ValidationError) {
    const std::string invalid = "Include Ctrl or Meta with a key. Record another shortcut.";
    const std::string duplicate = "That shortcut is already assigned to another Oculant action.";
    EXPECT_FALSE(ShortcutBindings::validationError({}));
    EXPECT_FALSE(ShortcutBindings::validationError(AwakeShortcut::defaults()));
    // Two actions clash when their key code and modifiers match, whatever their recorded names.
    // The names differ here, yet the map is rejected.
    EXPECT_EQ(ShortcutBindings::validationError({{ShortcutAction::toggle, {2, 6400, "D"}},
                                                 {ShortcutAction::stop, {2, 6400, "Other name"}}}),
              duplicate);
    // The same key code with different modifiers is a distinct shortcut, so this map passes.
    EXPECT_FALSE(ShortcutBindings::validationError(
        {{ShortcutAction::toggle, {2, 6400, "D"}}, {ShortcutAction::stop, {2, command, "D"}}}));
    // An invalid entry is reported before any duplicate.
    EXPECT_EQ(ShortcutBindings::validationError({{ShortcutAction::toggle, {2, 6400, "D"}},
                                                 {ShortcutAction::stop, {2, 6400, "D"}},
                                                 {ShortcutAction::openMenu, {200, 6400, "X"}}}),
              invalid);
}

TEST(ShortcutMap, StoredAsAlternatingArray) {
    // The defaults hold one entry: toggle on code 2 with modifiers 6400. Each entry is written as
    // the action's raw value followed by an object with keyCode, modifiers and keyName, all in one
    // flat array.
    EXPECT_EQ(writeJSON(shortcutsToJSON(AwakeShortcut::defaults())),
              R"(["toggle",{"keyCode":2,"modifiers":6400,"keyName":"D"}])");
    const ShortcutMap set{{ShortcutAction::openMenu, {46, command, "M"}},
                          {ShortcutAction::start15, {18, control, "1"}},
                          {ShortcutAction::toggleDisplay, {2, command | shift, "D"}}};
    // Reading back what was written must give an equal map, so the three fields of each of the
    // three entries survive the round trip.
    EXPECT_EQ(shortcutsFromJSON(shortcutsToJSON(set)), set);
    // An empty map still writes an array, with no entries.
    EXPECT_EQ(writeJSON(shortcutsToJSON({})), "[]");
}

// Each action's raw value must parse back to the same action.
TEST(ShortcutAction, RawValuesAndLabels) {
    for (const auto action : allShortcutActions)
        EXPECT_EQ(shortcutActionFrom(rawValue(action)), action);
    EXPECT_EQ(rawValue(ShortcutAction::startDefault), "startDefault");
    EXPECT_EQ(label(ShortcutAction::stop), "Stop all and pause automation");
    // Parsing is case-sensitive: "Toggle" is refused, although the stored value for toggle is
    // "toggle", as the JSON test shows.
    EXPECT_FALSE(shortcutActionFrom("Toggle"));
}

// nameOfKey looks at the key code first. The special keys and the function keys get fixed names
// whatever they typed, as F1 shows by ignoring its typed character. Other keys take their typed
// text upper-cased with full case mapping, so ß becomes "SS".
TEST(AwakeShortcut, KeyNames) {
    struct Case {
        std::int64_t keyCode;
        std::string characters;
        std::string name;
    };
    const Case cases[] = {
        {36, "\r", "Return"},
        {48, "\t", "Tab"},
        {49, " ", "Space"},
        {51, "\x7F", "Delete"},
        {53, "\x1B", "Escape"},
        {71, "", "Clear"},
        {76, "\x03", "Keypad Enter"},
        {114, "", "Help"},
        {115, "", "Home"},
        {116, "", "Page Up"},
        {117, "", "Forward Delete"},
        {119, "", "End"},
        {121, "", "Page Down"},
        {123, "", "\u2190"},
        {124, "", "\u2192"},
        {125, "", "\u2193"},
        {126, "", "\u2191"},
        {122, "\uF704", "F1"},
        {120, "", "F2"},
        {99, "", "F3"},
        {118, "", "F4"},
        {96, "", "F5"},
        {97, "", "F6"},
        {98, "", "F7"},
        {100, "", "F8"},
        {101, "", "F9"},
        {109, "", "F10"},
        {103, "", "F11"},
        {111, "", "F12"},
        {105, "", "F13"},
        {107, "", "F14"},
        {113, "", "F15"},
        {106, "", "F16"},
        {64, "", "F17"},
        {79, "", "F18"},
        {80, "", "F19"},
        {90, "", "F20"},
        // Other keys are named by what they type, upper-cased.
        {2, "d", "D"},
        {18, "1", "1"},
        {39, "\u00e4", "\u00c4"},
        {1, "\u00df", "SS"},
        // Nothing usable to show: the code.
        {10, "", "Key 10"},
        {3, "\x06", "Key 3"},
        {93, "\xC2\x9B", "Key 93"},
        {110, "\uF72F", "Key 110"},
        {127, "\uF8FF", "Key 127"},
    };
    // When nothing usable was typed (empty text, a control character, or the characters in the
    // last rows), the name falls back to "Key" and the code. The display test shows the same form
    // for code 10.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyCode);
        EXPECT_EQ(AwakeShortcut::nameOfKey(c.keyCode, c.characters), c.name);
    }
}

TEST(AwakeShortcut, RecordedFromAKeyPress) {
    // KeyEvent carries its own flag bits, which fromEvent turns into the shortcut's modifier bits.
    KeyEvent f1{122, KeyEvent::shiftKey, "\uF704"};
    EXPECT_FALSE(AwakeShortcut::fromEvent(f1)); // shift alone is not enough
    f1.modifierFlags |= KeyEvent::commandKey;
    ASSERT_TRUE(AwakeShortcut::fromEvent(f1));
    // Shift plus command give 0x300. The name F1 comes from key code 122, not from the typed
    // character.
    EXPECT_EQ(*AwakeShortcut::fromEvent(f1), (AwakeShortcut{122, 0x300, "F1"}));

    // Every modifier key maps to its bit; caps lock, function and keypad flags are ignored.
    const KeyEvent all{2,
                       KeyEvent::shiftKey | KeyEvent::controlKey | KeyEvent::optionKey | KeyEvent::commandKey |
                           KeyEvent::capsLockKey | KeyEvent::functionKey | KeyEvent::numericPadKey,
                       "d"};
    // With all four modifiers the result is 0x1B00; the ignored flags add nothing to it.
    EXPECT_EQ(AwakeShortcut::fromEvent(all), (AwakeShortcut{2, 0x1B00, "D"}));
    EXPECT_EQ(AwakeShortcut::fromEvent(KeyEvent{2, KeyEvent::controlKey, "d"}), (AwakeShortcut{2, control, "D"}));
    EXPECT_EQ(AwakeShortcut::fromEvent(KeyEvent{2, KeyEvent::optionKey | KeyEvent::commandKey, "d"}),
              (AwakeShortcut{2, option | command, "D"}));

    // Only a fresh key-down is recorded. A release or an auto-repeat yields nothing, even with
    // command held.
    KeyEvent release{2, KeyEvent::commandKey, "d"};
    release.isKeyDown = false;
    EXPECT_FALSE(AwakeShortcut::fromEvent(release));
    KeyEvent repeat{2, KeyEvent::commandKey, "d"};
    repeat.isRepeat = true;
    EXPECT_FALSE(AwakeShortcut::fromEvent(repeat));
    // Key code 128 is refused even with command held, matching the 0 to 127 range that isValid
    // accepts.
    EXPECT_FALSE(AwakeShortcut::fromEvent(KeyEvent{128, KeyEvent::commandKey, "x"}));
}
