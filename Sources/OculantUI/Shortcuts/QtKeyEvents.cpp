#include "OculantUI/Shortcuts/QtKeyEvents.h"

#include "OculantUI/Shortcuts/MacKeys.h"

#include <QKeyEvent>
#include <QString>

namespace oculant {

namespace {

// The key a Qt key press stands for: on the keypad when Qt says so, else by its plain or its
// shifted key.
const MacKey* macKeyFor(int qtKey, bool keypad) {
    const auto keys = macKeys();
    for (const MacKey& key : keys)
        if (key.qtKey == qtKey && key.keypad == keypad)
            return &key;
    for (const MacKey& key : keys)
        if (!key.keypad && (key.shiftedQtKey == qtKey || key.qtKey == qtKey))
            return &key;
    return nullptr;
}

// What the key types without modifiers: Qt names printable keys by their upper-case character.
std::string charactersOf(const MacKey& key) {
    if (key.qtKey < 0x20 || key.qtKey > 0x10FFFF)
        return {};
    const auto character = static_cast<char32_t>(key.qtKey);
    return QString::fromUcs4(&character, 1).toLower().toStdString();
}

} // namespace

std::optional<KeyEvent> keyEventFrom(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const MacKey* key = macKeyFor(event.key(), modifiers.testFlag(Qt::KeypadModifier));
    if (!key)
        return std::nullopt;
    KeyEvent made;
    made.keyCode = key->keyCode;
    if (modifiers.testFlag(Qt::ShiftModifier))
        made.modifierFlags |= KeyEvent::shiftKey;
    if (modifiers.testFlag(Qt::ControlModifier))
        made.modifierFlags |= KeyEvent::controlKey;
    if (modifiers.testFlag(Qt::AltModifier))
        made.modifierFlags |= KeyEvent::optionKey;
    if (modifiers.testFlag(Qt::MetaModifier))
        made.modifierFlags |= KeyEvent::commandKey;
    if (modifiers.testFlag(Qt::KeypadModifier))
        made.modifierFlags |= KeyEvent::numericPadKey;
    made.charactersIgnoringModifiers = charactersOf(*key);
    made.isKeyDown = event.type() == QEvent::KeyPress;
    made.isRepeat = event.isAutoRepeat();
    return made;
}

} // namespace oculant
