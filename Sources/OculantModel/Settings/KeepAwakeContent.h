#pragma once

#include "OculantModel/Settings/PickerItems.h"

#include <string>
#include <vector>

namespace oculant {

class AppModel;

// The Keep Awake page's decisions: the default duration's picker and the preset durations'
// field.
namespace KeepAwakeContent {

inline constexpr const char* eyebrow = "DEFAULTS";
inline constexpr const char* presetsPlaceholder = "15, 30, 60";

// "Indefinitely" (0), then one "<n> minutes" per preset in stored order, and `current` too, in
// order among them, when it is a duration no preset offers.
PickerItems<int> durationItems(const std::vector<int>& presets, int current);

} // namespace KeepAwakeContent

// The preset durations' text field, which lives as long as the window's content: filled from
// the stored presets when the window first shows, refilled when they change while the field is
// not being edited (typed text is never overwritten), and saved on Return or when the field loses
// focus with text that differs from the stored list.
class PresetField {
public:
    const std::string& text() const { return m_text; }
    bool focused() const { return m_focused; }

    // The window's content came on screen.
    void shown(const AppModel& model);
    // After any change of the model: follows a change of the stored presets unless focused.
    void follow(const AppModel& model);
    // The user typed.
    void edit(std::string text) {
        m_text = std::move(text);
        m_edited = true;
    }
    // Keyboard focus came or went. Losing it saves text the user changed, or else clears an
    // earlier refusal of the list; text the user never touched takes a list stored meanwhile
    // instead of writing the old one back.
    void setFocused(bool focused, AppModel& model);
    // Return: saves the text through the model. Saved, the text becomes the stored list in its
    // normal form; refused, the text stays and the model's message says why. True when saved.
    bool commit(AppModel& model);

private:
    std::string m_text;
    bool m_focused = false;
    bool m_loaded = false;
    bool m_edited = false; // typed since the text was last filled from the model
    std::vector<int> m_seen;
};

} // namespace oculant
