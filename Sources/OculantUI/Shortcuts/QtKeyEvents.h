#pragma once

#include "OculantServices/Shortcuts/KeyEvent.h"

#include <optional>

class QKeyEvent;

namespace oculant {

// A Qt key press or release in the Mac's terms, for recording a shortcut: Qt's Control key is
// control, its Meta key command, Alt option. Nothing for a key no shortcut can use (a modifier
// key alone, a media key).
std::optional<KeyEvent> keyEventFrom(const QKeyEvent& event);

} // namespace oculant
