#pragma once

#include "OculantServices/Shortcuts/AwakeShortcut.h"
#include "OculantServices/Shortcuts/KeyEvent.h"

#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The shortcut recorder sheet's state while it is open: Recording (waiting for a combination)
// or Ready (showing the draft that Save assigns). Fed every key press the application receives
// while the sheet is open; says whether the press is consumed and whether the sheet closes.
class ShortcutRecorder {
public:
    static constexpr std::string_view heading = "KEYBOARD SHORTCUT";
    static constexpr std::string_view waitingTitle = "Press a key combination\u2026";
    static constexpr std::string_view notAssigned = "Not assigned";
    static constexpr std::string_view hintText = "Include Ctrl or Meta, then release the keys. Escape cancels. "
                                                 "Oculant\u2019s global shortcuts are paused while this sheet is open.";
    static constexpr std::string_view invalidText = "Include Ctrl or Meta with a key.";
    static constexpr std::string_view clearTitle = "Clear";
    static constexpr std::string_view cancelTitle = "Cancel";
    static constexpr std::string_view saveTitle = "Save";

    // Mac key codes the recorder treats on its own.
    static constexpr std::int64_t returnKeyCode = 36;
    static constexpr std::int64_t tabKeyCode = 48;
    static constexpr std::int64_t spaceKeyCode = 49;
    static constexpr std::int64_t escapeKeyCode = 53;

    struct Handling {
        // The press goes no further (the sheet's controls never see it).
        bool consumed = false;
        // The sheet closes without saving.
        bool dismiss = false;

        friend bool operator==(const Handling&, const Handling&) = default;
    };

    // Opens on the action's current binding (nothing when it has none), recording.
    explicit ShortcutRecorder(std::optional<AwakeShortcut> binding) : m_draft(std::move(binding)) {}

    // A key event seen while the sheet is open; releases always pass.
    Handling handle(const KeyEvent& event);
    // The capture button: record again, keeping the draft until a combination replaces it.
    void capture();
    // "Clear": Save will remove the binding.
    void clear();
    // A refused Save: the refusal's text, still Ready.
    void saveFailed(std::string error);

    bool recording() const { return m_recording; }
    const std::optional<AwakeShortcut>& draft() const { return m_draft; }
    const std::optional<std::string>& error() const { return m_error; }

    // The capture button's title: the waiting text, the draft's name or "Not assigned".
    std::string captureTitle() const;
    // The hint line: the error when there is one, else the explanation.
    std::string hint() const { return m_error.value_or(std::string(hintText)); }
    bool saveEnabled() const { return !m_recording; }

private:
    std::optional<AwakeShortcut> m_draft;
    bool m_recording = true;
    std::optional<std::string> m_error;
};

} // namespace oculant
