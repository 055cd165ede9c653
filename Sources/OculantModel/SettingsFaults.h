#pragma once

#include "OculantServices/DriveAlive/DriveAliveSettings.h"
#include "OculantServices/Feedback/FeedbackSettings.h"
#include "OculantServices/Shortcuts/AwakeShortcut.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// The values at fault in the sections of the settings that load as they were stored although
// their validation refuses them: drive alive, feedback and the shortcuts. A change of such a
// section is refused only for what it makes worse (`added`): a value out of range that was not
// stored, one more volume past the limit, a volume, sound or shortcut that is not valid and was
// not there, one more action on a key another action has. Switching a feature off, removing a
// volume or a binding, and correcting one fault of several are accepted, so the page can lead
// out of any stored state one change at a time.
namespace SettingsFaults {

struct DriveAlive {
    // The interval, when it is outside 30...3600 seconds.
    std::optional<std::int64_t> interval;
    // The number of volumes, when it is more than 20; else 0.
    std::size_t volumeCount = 0;
    // Positions, from 0, of the volumes that are not valid.
    std::vector<std::size_t> invalidVolumes;
    // Positions of the volumes whose id an earlier volume has.
    std::vector<std::size_t> repeatedVolumes;

    bool empty() const;
    // One for each value the page must change: the interval, each volume past the twentieth,
    // each invalid or repeated volume.
    std::size_t count() const;
};

struct Feedback {
    // The reminder, when it is outside 0...1440 minutes.
    std::optional<std::int64_t> reminder;
    // The cues, in their order, whose custom sound has an empty name or one that is too long.
    std::vector<FeedbackCue> sounds;

    bool empty() const;
    std::size_t count() const;
};

struct Shortcuts {
    // The actions, in their order, whose shortcut is not valid.
    std::vector<ShortcutAction> invalid;
    // For each key combination that two or more actions share, those actions in their order;
    // the groups in the order of their first action.
    std::vector<std::vector<ShortcutAction>> shared;

    bool empty() const;
    // Each invalid shortcut, and each action on a shared key beyond the first.
    std::size_t count() const;
};

DriveAlive of(const DriveAliveSettings& settings);
Feedback of(const FeedbackSettings& settings);
Shortcuts of(const ShortcutMap& shortcuts);

// The validation text of the first fault `proposed` has that `current` has not, in the order
// the section's validation checks; nothing when the change adds none.
std::optional<std::string> added(const DriveAliveSettings& current, const DriveAliveSettings& proposed);
std::optional<std::string> added(const FeedbackSettings& current, const FeedbackSettings& proposed);
std::optional<std::string> added(const ShortcutMap& current, const ShortcutMap& proposed);

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items);

} // namespace SettingsFaults

} // namespace oculant
