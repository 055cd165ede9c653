#pragma once

namespace oculant {

// The model's observed fields. Observers hear about a field only when its value changed,
// except `engine` and `history`, which report every write (a control request that leaves the
// engine as it was reports none).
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
    customGlyphIssue,
    settingsRecoveryIssue,
    // Not a field: the general change notice. The commit (but not that of a control request that
    // changed nothing), the tick and every operation that ends without a commit give it, and so do the closed-lid controller, drive alive (its statuses)
    // and the updater when their state changes; the shell then refreshes what shows the model
    // as a whole (the menu bar, the Dock presence, the shortcuts).
    change,
};

} // namespace oculant
