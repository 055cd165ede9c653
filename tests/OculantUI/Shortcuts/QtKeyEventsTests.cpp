#include "OculantServices/Shortcuts/AwakeShortcut.h"
#include "OculantUI/Shortcuts/MacKeys.h"
#include "OculantUI/Shortcuts/QtKeyEvents.h"

#include <QKeyEvent>
#include <gtest/gtest.h>
#include <set>

using namespace oculant;

TEST(QtKeyEvents, MapQtKeysAndModifiersToTheMacsTerms) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<KeyEvent> expected;
    };
    const Case cases[] = {
        {"letter with Control and Meta", Qt::Key_D, Qt::ControlModifier | Qt::MetaModifier,
         KeyEvent{2, KeyEvent::controlKey | KeyEvent::commandKey, "d"}},
        {"Alt is option", Qt::Key_S, Qt::AltModifier | Qt::MetaModifier,
         KeyEvent{1, KeyEvent::optionKey | KeyEvent::commandKey, "s"}},
        {"a shifted digit is its key", Qt::Key_Exclam, Qt::ShiftModifier | Qt::ControlModifier,
         KeyEvent{18, KeyEvent::shiftKey | KeyEvent::controlKey, "1"}},
        {"a keypad digit", Qt::Key_1, Qt::KeypadModifier | Qt::ControlModifier,
         KeyEvent{83, KeyEvent::numericPadKey | KeyEvent::controlKey, "1"}},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::MetaModifier,
         KeyEvent{76, KeyEvent::numericPadKey | KeyEvent::commandKey, ""}},
        {"a function key", Qt::Key_F5, Qt::MetaModifier, KeyEvent{96, KeyEvent::commandKey, ""}},
        {"Backspace is the Mac's Delete", Qt::Key_Backspace, Qt::ControlModifier,
         KeyEvent{51, KeyEvent::controlKey, ""}},
        {"a modifier key alone", Qt::Key_Control, Qt::ControlModifier, std::nullopt},
        {"a media key", Qt::Key_VolumeUp, Qt::MetaModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(keyEventFrom(event), c.expected);
    }

    QKeyEvent release(QEvent::KeyRelease, Qt::Key_D, Qt::MetaModifier);
    ASSERT_TRUE(keyEventFrom(release));
    EXPECT_FALSE(keyEventFrom(release)->isKeyDown);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_D, Qt::MetaModifier, QString(), true);
    ASSERT_TRUE(keyEventFrom(repeat));
    EXPECT_TRUE(keyEventFrom(repeat)->isRepeat);
}

TEST(QtKeyEvents, RecordAShortcut) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const auto shortcut = AwakeShortcut::fromEvent(*keyEventFrom(event));
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(*shortcut, AwakeShortcut::defaults().at(ShortcutAction::toggle));
    QKeyEvent arrow(QEvent::KeyPress, Qt::Key_Left, Qt::MetaModifier);
    EXPECT_EQ(AwakeShortcut::fromEvent(*keyEventFrom(arrow))->displayName(), "\u2318\u2190");
}

// Every key the table knows can be shown by a name of its own and has an X keysym; codes are
// unique and in range.
TEST(MacKeys, EveryKeyHasANameAndAKeysym) {
    std::set<std::int64_t> codes;
    for (const MacKey& key : macKeys()) {
        SCOPED_TRACE(key.keyCode);
        EXPECT_TRUE(codes.insert(key.keyCode).second);
        EXPECT_LE(key.keyCode, AwakeShortcut::maximumKeyCode);
        EXPECT_NE(key.keysym, 0U);
        QKeyEvent event(QEvent::KeyPress, key.qtKey, key.keypad ? Qt::KeypadModifier : Qt::NoModifier);
        const auto made = keyEventFrom(event);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->keyCode, key.keyCode) << "the Qt key leads back to its Mac key";
        EXPECT_NE(AwakeShortcut::nameOfKey(key.keyCode, made->charactersIgnoringModifiers).rfind("Key ", 0), 0U);
    }
    EXPECT_EQ(macKey(2)->keysym, 0x64U); // XK_d
    EXPECT_FALSE(macKey(10));
}
