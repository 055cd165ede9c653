/*
 * Drives the recorder sheet from key-down events. A valid combination becomes the draft and ends
 * recording, an invalid one sets the error, and Escape asks for dismissal. The other methods
 * change the same three members.
 */
#include "OculantModel/Settings/ShortcutRecorder.h"

namespace oculant {

ShortcutRecorder::Handling ShortcutRecorder::handle(const KeyEvent& event) {
    // Releases, and every press while Ready, come back unconsumed, so the sheet's own controls act
    // on them.
    if (!event.isKeyDown || !m_recording)
        return {};
    constexpr std::uint32_t commandKeys = KeyEvent::controlKey | KeyEvent::optionKey | KeyEvent::commandKey;
    const bool ordinaryKey =
        event.keyCode == returnKeyCode || event.keyCode == tabKeyCode || event.keyCode == spaceKeyCode;
    // Shift is not in the mask, so Shift-Tab still counts as a plain key and passes through.
    if (ordinaryKey && (event.modifierFlags & commandKeys) == 0) {
        // Return saves, Tab moves the focus, Space presses the focused button.
        m_recording = false;
        m_error.reset();
        return {};
    }
    // Escape is checked before fromEvent, so it dismisses even with modifiers held and never
    // becomes a draft.
    if (event.keyCode == escapeKeyCode)
        return {true, true};
    if (auto shortcut = AwakeShortcut::fromEvent(event)) {
        m_draft = std::move(shortcut);
        m_recording = false;
        m_error.reset();
    } else if (!event.isRepeat) {
        m_error = std::string(invalidText);
    }
    return {true, false};
}

void ShortcutRecorder::capture() {
    m_recording = true;
    m_error.reset();
}

void ShortcutRecorder::clear() {
    m_draft.reset();
    m_recording = false;
    m_error.reset();
}

void ShortcutRecorder::saveFailed(std::string error) { m_error = std::move(error); }

std::string ShortcutRecorder::captureTitle() const {
    if (m_recording)
        return std::string(waitingTitle);
    return m_draft ? m_draft->displayName() : std::string(notAssigned);
}

} // namespace oculant
