#include "OculantServices/Shortcuts/GlobalShortcuts.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "support/FakeHotKeys.h"
#include "support/ShortcutModifiers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// Bindings over the real registrar on a fake desktop, with a handler that records the actions
// it runs under a name, so that a test can tell the previous handler from the new one.
struct BindingsFixture {
    std::shared_ptr<FakeHotKeys::Record> desktop = std::make_shared<FakeHotKeys::Record>();
    GlobalShortcuts shortcuts{std::make_unique<FakeHotKeys>(desktop)};
    ShortcutBindings bindings{shortcuts};
    std::vector<std::pair<std::string, ShortcutAction>> performed;

    ShortcutBindings::ActionHandler handler(std::string name) {
        return [this, name](ShortcutAction action) { performed.emplace_back(name, action); };
    }
    std::set<FakeHotKeys::Combination> held() const {
        std::set<FakeHotKeys::Combination> combinations;
        for (const auto& [id, combination] : desktop->registered)
            combinations.insert(combination);
        return combinations;
    }
};

const AwakeShortcut toggleKey{2, control | command, "D"};
const AwakeShortcut f5{96, command, "F5"};
const AwakeShortcut stopKey{1, control | command, "S"};
const AwakeShortcut menuKey{46, command | shift, "M"};

} // namespace

TEST(GlobalShortcuts, RegistersUnderRisingIdsAndRunsThePressedAction) {
    BindingsFixture f;
    int toggles = 0;
    EXPECT_TRUE(f.shortcuts.registerShortcut({2, control}, [&] { ++toggles; }));
    EXPECT_TRUE(f.shortcuts.registerShortcut({3, control}, [] {}));
    EXPECT_EQ(f.desktop->registered.at(1), (FakeHotKeys::Combination{2, control}));
    EXPECT_EQ(f.desktop->registered.at(2), (FakeHotKeys::Combination{3, control}));
    EXPECT_TRUE(press(*f.desktop, 2, control));
    EXPECT_EQ(toggles, 1);

    // Out of range: refused before the desktop is asked. A refusal by the desktop keeps the id.
    EXPECT_FALSE(f.shortcuts.registerShortcut({128, control}, [] {}));
    EXPECT_FALSE(f.shortcuts.registerShortcut({2, control | 0x80}, [] {}));
    EXPECT_EQ(f.desktop->registrations, 2);
    f.desktop->refused.insert({4, control});
    EXPECT_FALSE(f.shortcuts.registerShortcut({4, control}, [] {}));
    EXPECT_TRUE(f.desktop->handler) << "a refusal leaves the handler installed";

    f.shortcuts.unregisterAll();
    EXPECT_TRUE(f.desktop->registered.empty());
    EXPECT_FALSE(f.desktop->handler);
    EXPECT_TRUE(f.shortcuts.registerShortcut({2, control}, [] {}));
    EXPECT_EQ(f.desktop->registered.begin()->first, 3U) << "ids are never reused";
    EXPECT_EQ(f.shortcuts.nextID(), 4U);
}

TEST(ShortcutBindings, InstallsOnceAndAgainAfterBeingMarkedNotInstalled) {
    BindingsFixture f;
    const ShortcutMap set{{ShortcutAction::openMenu, menuKey}, {ShortcutAction::toggle, toggleKey}};
    EXPECT_FALSE(f.bindings.update(set, f.handler("first")));
    EXPECT_TRUE(f.bindings.installed());
    // Registered in the order of the actions: toggle first.
    EXPECT_EQ(f.desktop->registered.at(1), (FakeHotKeys::Combination{2, control | command}));
    EXPECT_EQ(f.desktop->registered.at(2), (FakeHotKeys::Combination{46, command | shift}));
    press(*f.desktop, 46, command | shift);
    EXPECT_EQ(f.performed.back(), (std::pair<std::string, ShortcutAction>{"first", ShortcutAction::openMenu}));

    // The same set while installed: nothing is touched, the first handler stays.
    EXPECT_FALSE(f.bindings.update(set, f.handler("second")));
    EXPECT_EQ(f.desktop->registrations, 2);
    EXPECT_EQ(f.desktop->unregistrations, 0);
    press(*f.desktop, 2, control | command);
    EXPECT_EQ(f.performed.back().first, "first");

    // Emptied from outside (a shortcut is recorded): the same set registers again, with new ids.
    f.shortcuts.unregisterAll();
    f.bindings.markNotInstalled();
    EXPECT_FALSE(f.bindings.update(set, f.handler("second")));
    EXPECT_EQ(f.desktop->registrations, 4);
    EXPECT_EQ(f.desktop->registered.begin()->first, 3U);
    press(*f.desktop, 2, control | command);
    EXPECT_EQ(f.performed.back(), (std::pair<std::string, ShortcutAction>{"second", ShortcutAction::toggle}));
}

TEST(ShortcutBindings, AnInvalidSetTouchesNothing) {
    BindingsFixture f;
    ASSERT_FALSE(f.bindings.update({{ShortcutAction::toggle, toggleKey}}, f.handler("first")));
    EXPECT_EQ(f.bindings.update({{ShortcutAction::toggle, {2, shift, "D"}}}, f.handler("second")),
              "Include Ctrl or Meta with a key. Record another shortcut.");
    EXPECT_EQ(f.bindings.update({{ShortcutAction::toggle, toggleKey}, {ShortcutAction::stop, {2, control | command, "X"}}},
                                f.handler("second")),
              "That shortcut is already assigned to another Oculant action.");
    EXPECT_EQ(f.desktop->registrations, 1);
    EXPECT_EQ(f.desktop->unregistrations, 0);
    EXPECT_EQ(f.bindings.configuration(), (ShortcutMap{{ShortcutAction::toggle, toggleKey}}));
}

TEST(ShortcutBindings, ARefusedKeyPutsThePreviousSetBack) {
    struct Case {
        const char* name;
        // Combinations the desktop refuses once the previous set is installed.
        std::set<FakeHotKeys::Combination> refused;
        std::string text;
        ShortcutMap restored;
    };
    const ShortcutMap previous{{ShortcutAction::toggle, toggleKey}, {ShortcutAction::openMenu, menuKey}};
    const Case cases[] = {
        {"every previous key comes back",
         {{96, command}},
         "Meta+F5 is unavailable. Your previous shortcuts are unchanged.",
         previous},
        {"another application took a previous key meanwhile",
         {{96, command}, {46, command | shift}},
         "Meta+F5 is unavailable. Some previous shortcuts could not be restored.",
         {{ShortcutAction::toggle, toggleKey}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindingsFixture f;
        ASSERT_FALSE(f.bindings.update(previous, f.handler("previous")));
        f.desktop->refused = c.refused;

        // The second of three new keys is refused: the first is not left registered.
        const ShortcutMap next{{ShortcutAction::toggle, stopKey},
                               {ShortcutAction::stop, f5},
                               {ShortcutAction::start60, {3, control | command, "F"}}};
        EXPECT_EQ(f.bindings.update(next, f.handler("next")), c.text);
        EXPECT_EQ(f.bindings.configuration(), c.restored);
        EXPECT_TRUE(f.bindings.installed());
        std::set<FakeHotKeys::Combination> expected;
        for (const auto& [action, shortcut] : c.restored)
            expected.insert({shortcut.keyCode, shortcut.modifiers});
        EXPECT_EQ(f.held(), expected);
        EXPECT_FALSE(press(*f.desktop, 1, control | command)) << "the first new key is not left registered";

        // The restored keys run the previous handler.
        press(*f.desktop, 2, control | command);
        EXPECT_EQ(f.performed.back(), (std::pair<std::string, ShortcutAction>{"previous", ShortcutAction::toggle}));
    }
}

TEST(ShortcutBindings, ARefusedSetIsNotRegisteredAgainUntilSomethingChanges) {
    BindingsFixture f;
    ASSERT_FALSE(f.bindings.update({{ShortcutAction::toggle, toggleKey}}, f.handler("first")));
    f.desktop->refused = {{96, command}};
    const ShortcutMap refused{{ShortcutAction::toggle, toggleKey}, {ShortcutAction::start15, f5}};
    const auto text = f.bindings.update(refused, f.handler("second"));
    ASSERT_TRUE(text);
    const int registrations = f.desktop->registrations;
    const int unregistrations = f.desktop->unregistrations;

    // Asked again (every change of the model asks): the same text, the desktop untouched.
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_EQ(f.bindings.update(refused, f.handler("second")), text);
    EXPECT_EQ(f.desktop->registrations, registrations);
    EXPECT_EQ(f.desktop->unregistrations, unregistrations);

    // Marked not installed: the set is tried again.
    f.shortcuts.unregisterAll();
    f.bindings.markNotInstalled();
    EXPECT_EQ(f.bindings.update(refused, f.handler("second")), text);
    EXPECT_GT(f.desktop->registrations, registrations);

    // Another set is tried at once; once the key is free the refused set installs.
    EXPECT_FALSE(f.bindings.update({{ShortcutAction::stop, stopKey}}, f.handler("third")));
    f.desktop->refused.clear();
    EXPECT_FALSE(f.bindings.update(refused, f.handler("fourth")));
    EXPECT_EQ(f.held(), (std::set<FakeHotKeys::Combination>{{2, control | command}, {96, command}}));
}

TEST(ShortcutBindings, ClearDropsTheSetAndTheHandler) {
    BindingsFixture f;
    const ShortcutMap set{{ShortcutAction::toggle, toggleKey}};
    ASSERT_FALSE(f.bindings.update(set, f.handler("first")));
    f.shortcuts.unregisterAll();
    f.bindings.clear();
    EXPECT_FALSE(f.bindings.installed());
    EXPECT_TRUE(f.bindings.configuration().empty());
    // Nothing previous to restore now: a refusal leaves nothing registered, as at start-up.
    f.desktop->refused = {{2, control | command}};
    EXPECT_EQ(f.bindings.update(set, f.handler("second")),
              "Meta+Ctrl+D is unavailable. Some previous shortcuts could not be restored.");
    EXPECT_TRUE(f.desktop->registered.empty());
}

// What a refusal says of the shortcuts before it depends on whether a set was in place: the saved
// set refused at start-up is itself what could not be restored.
TEST(ShortcutBindings, ARefusalTellsWhetherTheShortcutsBeforeItStillWork) {
    struct Case {
        const char* name;
        // The sets given before the refused one, each accepted or refused as the desktop says.
        std::vector<ShortcutMap> before;
        std::string text;
    };
    const ShortcutMap refusedSet{{ShortcutAction::stop, f5}};
    const Case cases[] = {
        {"the saved set refused at start-up",
         {},
         "Meta+F5 is unavailable. Some previous shortcuts could not be restored."},
        {"the saved set refused at start-up, then another set refused",
         {{{ShortcutAction::start15, f5}}},
         "Meta+F5 is unavailable. Some previous shortcuts could not be restored."},
        {"no shortcuts in place before",
         {{}},
         "Meta+F5 is unavailable. Your previous shortcuts are unchanged."},
        {"a set in place before",
         {{{ShortcutAction::toggle, toggleKey}}},
         "Meta+F5 is unavailable. Your previous shortcuts are unchanged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BindingsFixture f;
        f.desktop->refused = {{96, command}};
        for (const auto& set : c.before)
            f.bindings.update(set, f.handler("before"));
        EXPECT_EQ(f.bindings.update(refusedSet, f.handler("refused")), c.text);
    }
}
