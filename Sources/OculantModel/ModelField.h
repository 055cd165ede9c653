#pragma once

namespace oculant {

// The model's observed fields. Observers hear about a field only when its value changed,
// except `engine` and `history`, which report every write.
enum class ModelField {
    engine,
    preferences,
    history,
    historyIssue,
    triggerRules,
    triggerStatuses,
    armedClosedLidTriggers,
    armingClosedLidTrigger,
    shortcutRecording,
    message,
    now,
    customGlyphIssue,
    settingsRecoveryIssue,
    // Not a field: the general change notice. The commit, the tick and every operation that ends
    // without a commit give it, and so do the closed-lid controller, drive alive (its statuses)
    // and the updater when their state changes; the shell then refreshes what shows the model
    // as a whole (the menu bar, the Dock presence, the shortcuts).
    change,
};

} // namespace oculant
