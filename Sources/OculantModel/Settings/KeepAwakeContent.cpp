/*
 * Builds the default duration's picker and keeps the presets text field's state. shown fills the
 * field once, follow tracks changes to the stored list while the field is unfocused, edit marks
 * typed text, and losing focus or pressing Return commits through the model's settings changes.
 */
#include "OculantModel/Settings/KeepAwakeContent.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/SettingsFeature.h"

#include <algorithm>
#include <string>
#include <vector>

namespace oculant {

namespace KeepAwakeContent {

PickerItems<int> durationItems(const std::vector<int>& presets, int current) {
    // A stored default that no preset offers (from a file or an imported profile) is one more
    // entry, in order among the presets, so the picker shows what is stored.
    std::vector<int> minutes = presets;
    if (current != 0 && std::find(presets.begin(), presets.end(), current) == presets.end())
        minutes.insert(std::upper_bound(minutes.begin(), minutes.end(), current), current);
    PickerItems<int> items{{"Indefinitely", 0}};
    for (const int each : minutes)
        items.push_back({std::to_string(each) + " minutes", each});
    return items;
}

} // namespace KeepAwakeContent

void PresetField::shown(const AppModel& model) {
    // Later shows keep whatever the field already holds.
    if (m_loaded)
        return;
    m_loaded = true;
    m_seen = model.settings().presets;
    m_text = SettingsFeature::presetsText(m_seen);
    m_edited = false;
}

void PresetField::follow(const AppModel& model) {
    const auto& stored = model.settings().presets;
    // Before the first show, or when the stored list is the one last seen, nothing changes. While
    // focused, m_seen still updates but the text stays as it is.
    if (!m_loaded || stored == m_seen)
        return;
    m_seen = stored;
    if (!m_focused) {
        m_text = SettingsFeature::presetsText(stored);
        m_edited = false;
    }
}

void PresetField::setFocused(bool focused, AppModel& model) {
    if (focused == m_focused)
        return;
    m_focused = focused;
    if (focused)
        return;
    const std::string stored = SettingsFeature::presetsText(model.settings().presets);
    // Text that is unedited or equal to the stored list writes nothing. Instead it is refilled
    // from the stored list, and any earlier presets error is cleared.
    if (m_edited && m_text != stored) {
        commit(model);
        return;
    }
    m_text = stored;
    m_edited = false;
    model.settingsChanges().clearPresetsError();
}

bool PresetField::commit(AppModel& model) {
    // On refusal m_text and m_edited stay as they are, so the typed text remains for the user to
    // correct.
    if (!model.settingsChanges().applyPresets(m_text))
        return false;
    m_seen = model.settings().presets;
    m_text = SettingsFeature::presetsText(m_seen);
    m_edited = false;
    return true;
}

} // namespace oculant
