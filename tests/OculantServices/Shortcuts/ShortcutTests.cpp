#include "OculantServices/Shortcuts/AwakeShortcut.h"
#include "OculantServices/Shortcuts/KeyEvent.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/ShortcutModifiers.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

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
        SCOPED_TRACE(c.shortcut.keyName + " " + std::to_string(c.shortcut.keyCode));
        EXPECT_EQ(c.shortcut.isValid(), c.valid);
    }
}

TEST(AwakeShortcut, DisplayNameListsModifiersInFixedOrder) {
    EXPECT_EQ((AwakeShortcut{2, 6400, "D"}.displayName()), "\u2303\u2325\u2318D");
    EXPECT_EQ((AwakeShortcut{96, command, "F5"}.displayName()), "\u2318F5");
    EXPECT_EQ((AwakeShortcut{49, command | shift | control | option, "Space"}.displayName()),
              "\u2303\u2325\u21E7\u2318Space");
}

TEST(ShortcutBindings, ValidationError) {
    const std::string invalid = "Include Control or Command with a key. Record another shortcut.";
    const std::string duplicate = "That shortcut is already assigned to another Oculant action.";
    EXPECT_FALSE(ShortcutBindings::validationError({}));
    EXPECT_FALSE(ShortcutBindings::validationError(AwakeShortcut::defaults()));
    EXPECT_EQ(ShortcutBindings::validationError({{ShortcutAction::toggle, {2, 6400, "D"}},
                                                 {ShortcutAction::stop, {2, 6400, "Other name"}}}),
              duplicate);
    EXPECT_FALSE(ShortcutBindings::validationError(
        {{ShortcutAction::toggle, {2, 6400, "D"}}, {ShortcutAction::stop, {2, command, "D"}}}));
    // An invalid entry is reported before any duplicate.
    EXPECT_EQ(ShortcutBindings::validationError({{ShortcutAction::toggle, {2, 6400, "D"}},
                                                 {ShortcutAction::stop, {2, 6400, "D"}},
                                                 {ShortcutAction::openMenu, {200, 6400, "X"}}}),
              invalid);
}

TEST(ShortcutMap, StoredAsAlternatingArray) {
    EXPECT_EQ(writeJSON(shortcutsToJSON(AwakeShortcut::defaults())),
              R"(["toggle",{"keyCode":2,"modifiers":6400,"keyName":"D"}])");
    const ShortcutMap set{{ShortcutAction::openMenu, {46, command, "M"}},
                          {ShortcutAction::start15, {18, control, "1"}},
                          {ShortcutAction::toggleDisplay, {2, command | shift, "D"}}};
    EXPECT_EQ(shortcutsFromJSON(shortcutsToJSON(set)), set);
    EXPECT_EQ(writeJSON(shortcutsToJSON({})), "[]");
}

TEST(ShortcutAction, RawValuesAndLabels) {
    for (const auto action : allShortcutActions)
        EXPECT_EQ(shortcutActionFrom(rawValue(action)), action);
    EXPECT_EQ(rawValue(ShortcutAction::startDefault), "startDefault");
    EXPECT_EQ(label(ShortcutAction::stop), "Stop all and pause automation");
    EXPECT_FALSE(shortcutActionFrom("Toggle"));
}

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyCode);
        EXPECT_EQ(AwakeShortcut::nameOfKey(c.keyCode, c.characters), c.name);
    }
}

TEST(AwakeShortcut, RecordedFromAKeyPress) {
    KeyEvent f1{122, KeyEvent::shiftKey, "\uF704"};
    EXPECT_FALSE(AwakeShortcut::fromEvent(f1)); // shift alone is not enough
    f1.modifierFlags |= KeyEvent::commandKey;
    ASSERT_TRUE(AwakeShortcut::fromEvent(f1));
    EXPECT_EQ(*AwakeShortcut::fromEvent(f1), (AwakeShortcut{122, 0x300, "F1"}));

    // Every modifier key maps to its bit; caps lock, function and keypad flags are ignored.
    const KeyEvent all{2,
                       KeyEvent::shiftKey | KeyEvent::controlKey | KeyEvent::optionKey | KeyEvent::commandKey |
                           KeyEvent::capsLockKey | KeyEvent::functionKey | KeyEvent::numericPadKey,
                       "d"};
    EXPECT_EQ(AwakeShortcut::fromEvent(all), (AwakeShortcut{2, 0x1B00, "D"}));
    EXPECT_EQ(AwakeShortcut::fromEvent(KeyEvent{2, KeyEvent::controlKey, "d"}), (AwakeShortcut{2, control, "D"}));
    EXPECT_EQ(AwakeShortcut::fromEvent(KeyEvent{2, KeyEvent::optionKey | KeyEvent::commandKey, "d"}),
              (AwakeShortcut{2, option | command, "D"}));

    KeyEvent release{2, KeyEvent::commandKey, "d"};
    release.isKeyDown = false;
    EXPECT_FALSE(AwakeShortcut::fromEvent(release));
    KeyEvent repeat{2, KeyEvent::commandKey, "d"};
    repeat.isRepeat = true;
    EXPECT_FALSE(AwakeShortcut::fromEvent(repeat));
    EXPECT_FALSE(AwakeShortcut::fromEvent(KeyEvent{128, KeyEvent::commandKey, "x"}));
}
