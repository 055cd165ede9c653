/*
 * Checks the shortcut model: which key code, modifier and name combinations one shortcut accepts,
 * how its symbol text is built, how a map of action bindings is validated, and how that map and
 * each action's raw name round-trip through JSON. Every case only calls the shown API and compares
 * results, so no setup or call order is needed.
 */
#include "OculantModel/Shortcuts/AwakeShortcut.h"
#include "OculantModel/Shortcuts/ShortcutBindings.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {
// These are modifier flags as bits, so 6400 below is control | option | command (0x1000 + 0x800 +
// 0x100 = 0x1900).
constexpr std::int64_t command = 0x100, shift = 0x200, option = 0x800, control = 0x1000;
} // namespace

TEST(AwakeShortcut, Validity) {
    struct Case {
        AwakeShortcut shortcut;
        bool valid;
    };
    // Key codes must lie in 0...127, and the modifiers must include control or command and no
    // other bit. The name must be non-empty, at most 40 'K's long, and free of control characters,
    // whether a C0 one like tab or a C1 one.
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
    // The symbols come out in one order however the flags were combined in the argument, as the
    // four-flag case shows.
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
    // Two bindings clash on key code and modifiers alone, and differing key names do not keep them
    // apart.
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

// The map is written as one flat array that alternates each action's raw name with its shortcut
// object, and the defaults hold only the toggle binding.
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
    // Raw values match exactly, so the capitalised form of a raw name is rejected.
    EXPECT_FALSE(shortcutActionFrom("Toggle"));
}
