/*
 * Finds which values of the drive-alive, feedback and shortcut sections their own validation
 * refuses, and whether a proposed change adds a fault the stored value lacks. The `of` functions
 * list the faulty positions, cues and actions for the page. Each `added` compares proposed with
 * current one field at a time and returns the first validation text, so a stored fault left alone
 * never blocks an unrelated edit.
 */
#include "OculantModel/SettingsFaults.h"

#include "OculantServices/Shortcuts/ShortcutBindings.h"

#include <algorithm>
#include <utility>

namespace oculant::SettingsFaults {

namespace {

// Validates the interval on an otherwise default-built value, so no other field of the caller's
// settings affects the verdict; the two helpers below do the same for the reminder and one cue's
// sound.
bool intervalRefused(std::int64_t seconds) {
    DriveAliveSettings alone;
    alone.intervalSeconds = seconds;
    return alone.validationMessage().has_value();
}

bool reminderRefused(std::int64_t minutes) {
    FeedbackSettings alone;
    alone.reminderMinutes = minutes;
    return alone.validationMessage().has_value();
}

bool soundRefused(const FeedbackSound& sound, FeedbackCue cue) {
    FeedbackSettings alone;
    alone.choice(cue) = sound;
    return alone.validationMessage().has_value();
}

// Two records of one volume that differ at most in the mode, the one thing the page changes
// of a stored volume.
bool sameApartFromMode(const DriveAliveVolume& one, const DriveAliveVolume& other) {
    return one.id == other.id && one.name == other.name && one.path == other.path && one.grant == other.grant;
}

std::size_t copies(const std::vector<DriveAliveVolume>& volumes, const std::string& id) {
    return static_cast<std::size_t>(std::count_if(
        volumes.begin(), volumes.end(), [&](const DriveAliveVolume& volume) { return volume.id == id; }));
}

bool sameKeys(const AwakeShortcut& one, const AwakeShortcut& other) {
    return one.keyCode == other.keyCode && one.modifiers == other.modifiers;
}

} // namespace

bool DriveAlive::empty() const {
    return !interval && volumeCount == 0 && invalidVolumes.empty() && repeatedVolumes.empty();
}

std::size_t DriveAlive::count() const {
    // Only volumes past the limit count. With a limit of 20, 23 volumes add 3 and 20 or fewer add
    // none, which also keeps the unsigned subtraction from wrapping.
    const std::size_t excess = volumeCount > DriveAliveSettings::maximumVolumes
                                   ? volumeCount - DriveAliveSettings::maximumVolumes
                                   : 0;
    return (interval ? 1 : 0) + excess + invalidVolumes.size() + repeatedVolumes.size();
}

bool Feedback::empty() const {
    return !reminder && sounds.empty();
}

std::size_t Feedback::count() const {
    return (reminder ? 1 : 0) + sounds.size();
}

bool Shortcuts::empty() const {
    return invalid.empty() && shared.empty();
}

std::size_t Shortcuts::count() const {
    std::size_t count = invalid.size();
    // Each group of n actions adds n − 1, since one of them may keep the key; three actions on one
    // key add 2. Groups built by `of` hold at least two actions.
    for (const auto& actions : shared)
        count += actions.size() - 1;
    return count;
}

DriveAlive of(const DriveAliveSettings& settings) {
    DriveAlive faults;
    if (intervalRefused(settings.intervalSeconds))
        faults.interval = settings.intervalSeconds;
    if (settings.volumes.size() > DriveAliveSettings::maximumVolumes)
        faults.volumeCount = settings.volumes.size();
    for (std::size_t index = 0; index < settings.volumes.size(); ++index) {
        const DriveAliveVolume& volume = settings.volumes[index];
        if (!volume.isValid())
            faults.invalidVolumes.push_back(index);
        // When the first volume with this id lies before `index`, this one repeats it. For ids a,
        // b, a only position 2 is listed, never the first holder.
        const auto first =
            std::find_if(settings.volumes.begin(), settings.volumes.end(),
                         [&](const DriveAliveVolume& earlier) { return earlier.id == volume.id; });
        if (static_cast<std::size_t>(first - settings.volumes.begin()) != index)
            faults.repeatedVolumes.push_back(index);
    }
    return faults;
}

Feedback of(const FeedbackSettings& settings) {
    Feedback faults;
    if (reminderRefused(settings.reminderMinutes))
        faults.reminder = settings.reminderMinutes;
    for (const FeedbackCue cue : allFeedbackCues)
        if (soundRefused(settings.choice(cue), cue))
            faults.sounds.push_back(cue);
    return faults;
}

Shortcuts of(const ShortcutMap& shortcuts) {
    Shortcuts faults;
    for (const auto& [action, shortcut] : shortcuts)
        if (!shortcut.isValid())
            faults.invalid.push_back(action);
    // `grouped` holds every action already placed, so each key combination is gathered once,
    // starting from its first action. The group includes that action itself, so a key with one
    // action yields a group of one, which is dropped.
    std::vector<ShortcutAction> grouped;
    for (const auto& [action, shortcut] : shortcuts) {
        if (std::find(grouped.begin(), grouped.end(), action) != grouped.end())
            continue;
        std::vector<ShortcutAction> actions;
        for (const auto& [other, otherShortcut] : shortcuts)
            if (sameKeys(shortcut, otherShortcut))
                actions.push_back(other);
        grouped.insert(grouped.end(), actions.begin(), actions.end());
        if (actions.size() > 1)
            faults.shared.push_back(std::move(actions));
    }
    return faults;
}

std::optional<std::string> added(const DriveAliveSettings& current, const DriveAliveSettings& proposed) {
    // A refused interval counts only when it differs from the stored one, so keeping a stored
    // out-of-range interval while editing something else passes.
    if (intervalRefused(proposed.intervalSeconds) && proposed.intervalSeconds != current.intervalSeconds)
        return std::string(DriveAliveSettings::intervalText);
    const auto& volumes = proposed.volumes;
    // Past the limit only growth is refused: 23 volumes cut to 22 pass, but 23 raised to 24 fail.
    if (volumes.size() > DriveAliveSettings::maximumVolumes && volumes.size() > current.volumes.size())
        return std::string(DriveAliveSettings::volumesText);
    for (const DriveAliveVolume& volume : volumes) {
        // An invalid volume passes when a stored one equals it in everything but the mode, so the
        // page may switch the mode of a stored invalid volume.
        const bool stored =
            std::any_of(current.volumes.begin(), current.volumes.end(),
                        [&](const DriveAliveVolume& was) { return sameApartFromMode(was, volume); });
        if (!volume.isValid() && !stored)
            return std::string(DriveAliveSettings::volumesText);
        // A repeated id is refused only when its copies increase: stored twice and proposed twice
        // passes, but proposed three times fails.
        const std::size_t now = copies(volumes, volume.id);
        if (now > 1 && now > copies(current.volumes, volume.id))
            return std::string(DriveAliveSettings::volumesText);
    }
    return std::nullopt;
}

std::optional<std::string> added(const FeedbackSettings& current, const FeedbackSettings& proposed) {
    if (reminderRefused(proposed.reminderMinutes) && proposed.reminderMinutes != current.reminderMinutes)
        return std::string(FeedbackSettings::reminderText);
    for (const FeedbackCue cue : allFeedbackCues)
        if (soundRefused(proposed.choice(cue), cue) && proposed.choice(cue) != current.choice(cue))
            return std::string(FeedbackSettings::soundNameText);
    return std::nullopt;
}

std::optional<std::string> added(const ShortcutMap& current, const ShortcutMap& proposed) {
    const auto storedAs = [&current](ShortcutAction action) -> const AwakeShortcut* {
        const auto found = current.find(action);
        return found == current.end() ? nullptr : &found->second;
    };
    for (const auto& [action, shortcut] : proposed) {
        const AwakeShortcut* was = storedAs(action);
        if (!shortcut.isValid() && (!was || *was != shortcut))
            return std::string(ShortcutBindings::invalidShortcutText);
    }
    // An action on a shared key that was not on that key before.
    for (const auto& actions : of(proposed).shared)
        for (const ShortcutAction action : actions) {
            const AwakeShortcut* was = storedAs(action);
            // An action in a shared group passes only when it had these same keys before, so a
            // stored pair stays accepted while a third action joining them is refused. `at` cannot
            // fail because the action came from `proposed`.
            if (!was || !sameKeys(*was, proposed.at(action)))
                return std::string(ShortcutBindings::duplicateShortcutText);
        }
    return std::nullopt;
}

std::string listed(const std::vector<std::string>& items) {
    std::string text;
    // For a, b, c: index 1 adds ", " and index 2, the last one, adds " and ", giving "a, b and c".
    // An empty list gives "".
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0)
            text += index + 1 == items.size() ? " and " : ", ";
        text += items[index];
    }
    return text;
}

} // namespace oculant::SettingsFaults
