/*
 * Checks that keyEventFrom turns Qt key events into KeyEvent values with Mac key codes and
 * modifier flags. It also checks that the macKeys table is complete and consistent, and that
 * AwakeShortcut records and names shortcuts. The cases trace each mapping: Control to controlKey,
 * Meta to commandKey, Alt to optionKey, Shift to shiftKey and Keypad to numericPadKey. The last
 * test runs every table key under all sixteen sets of modifiers and compares the display names
 * with Qt's native text.
 */
#include "OculantServices/Shortcuts/AwakeShortcut.h"
#include "OculantUI/Shortcuts/MacKeys.h"
#include "OculantUI/Shortcuts/QtKeyEvents.h"

#include <QKeyEvent>
#include <QKeySequence>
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
    // The characters are the unshifted key, so Shift+Exclam gives key code 18 and "1", and keys
    // that print nothing give "". Keys with no Mac key give nullopt.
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
        // Built with no event text, so the characters must come from the key itself.
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(keyEventFrom(event), c.expected);
    }

    // A release still converts, but with isKeyDown false.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_D, Qt::MetaModifier);
    ASSERT_TRUE(keyEventFrom(release));
    EXPECT_FALSE(keyEventFrom(release)->isKeyDown);
    // The fifth argument marks the event as autorepeat, which must set isRepeat.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_D, Qt::MetaModifier, QString(), true);
    ASSERT_TRUE(keyEventFrom(repeat));
    EXPECT_TRUE(keyEventFrom(repeat)->isRepeat);
}

TEST(QtKeyEvents, RecordAShortcut) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const auto shortcut = AwakeShortcut::fromEvent(*keyEventFrom(event));
    ASSERT_TRUE(shortcut);
    // Control+Option+Command+D must record as the default toggle shortcut.
    EXPECT_EQ(*shortcut, AwakeShortcut::defaults().at(ShortcutAction::toggle));
    QKeyEvent arrow(QEvent::KeyPress, Qt::Key_Left, Qt::MetaModifier);
    EXPECT_EQ(AwakeShortcut::fromEvent(*keyEventFrom(arrow))->displayName(), "Meta+Left");
}

// Every key the table knows can be shown by a name of its own and has an X keysym; codes are
// unique and in range.
TEST(MacKeys, EveryKeyHasANameAndAKeysym) {
    // insert().second is false for a code already seen, which catches duplicates.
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
        // rfind("Key ", 0) is 0 only when the name begins "Key ", the generic fallback, so each
        // key must get a name of its own.
        EXPECT_NE(AwakeShortcut::nameOfKey(key.keyCode, made->charactersIgnoringModifiers).rfind("Key ", 0), 0U);
    }
    EXPECT_EQ(macKey(2)->keysym, 0x64U); // XK_d
    // Code 10 has no entry in the table.
    EXPECT_FALSE(macKey(10));
}

// A recorded shortcut reads exactly as Qt writes the same keys on this platform (the tray menu's
// shortcuts are Qt's text): every key a shortcut can use, with every set of modifiers.
TEST(QtKeyEvents, ARecordedShortcutReadsAsQtWritesIt) {
    // The position of each pair is the bit that selects it in the modifier set below.
    const std::pair<Qt::KeyboardModifier, std::int64_t> modifiers[] = {
        {Qt::ControlModifier, AwakeShortcut::controlModifier},
        {Qt::AltModifier, AwakeShortcut::optionModifier},
        {Qt::ShiftModifier, AwakeShortcut::shiftModifier},
        {Qt::MetaModifier, AwakeShortcut::commandModifier},
    };
    for (const MacKey& key : macKeys()) {
        // Each of the four bits of set adds one modifier. For example, set 5 has bits 0 and 2 and
        // so holds Control+Shift.
        for (unsigned set = 0; set < 16; ++set) {
            Qt::KeyboardModifiers held = key.keypad ? Qt::KeypadModifier : Qt::NoModifier;
            std::int64_t bits = 0;
            for (unsigned index = 0; index < 4; ++index)
                if (set & (1U << index)) {
                    held |= modifiers[index].first;
                    bits |= modifiers[index].second;
                }
            // Qt's native text for the same keys is the name the shortcut must show.
            const QString expected =
                QKeySequence(QKeyCombination(held, Qt::Key(key.qtKey))).toString(QKeySequence::NativeText);
            SCOPED_TRACE(expected.toStdString());
            QKeyEvent press(QEvent::KeyPress, key.qtKey, held);
            const auto made = keyEventFrom(press);
            ASSERT_TRUE(made);
            // Built directly from the event, bypassing the recorder, so combinations the recorder
            // refuses are still compared.
            const AwakeShortcut shortcut{made->keyCode, bits,
                                         AwakeShortcut::nameOfKey(made->keyCode, made->charactersIgnoringModifiers)};
            EXPECT_EQ(QString::fromStdString(shortcut.displayName()), expected);
            // What the recorder keeps, where it keeps anything, reads the same.
            if (const auto recorded = AwakeShortcut::fromEvent(*made))
                EXPECT_EQ(QString::fromStdString(recorded->displayName()), expected);
            else
                EXPECT_EQ(bits & (AwakeShortcut::controlModifier | AwakeShortcut::commandModifier), 0);
        }
    }
}
