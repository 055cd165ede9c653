/*
 * Turns Drive Alive's stored settings, the engine's holds and pause state, and the per-volume
 * statuses into the settings page's rows. facts fills only settings, awake, paused and statuses.
 * make also reads the mounted drives, the issue and the refreshing flag, which facts leaves at
 * their defaults. selecting and withMode return edited copies of the settings for the caller to
 * store. refusedValueNote turns the faults that SettingsFaults finds into one sentence.
 */
#include "OculantModel/Settings/DriveAliveContent.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/SettingsFaults.h"
#include "OculantServices/DriveAlive/DriveAliveControlling.h"

#include <algorithm>

namespace oculant {

namespace {

// Returns the first stored entry with the id, or null. The pointer points into settings, so it is
// usable only while that object is alive and unchanged.
const DriveAliveVolume* stored(const DriveAliveSettings& settings, const std::string& id) {
    const auto found = std::find_if(settings.volumes.begin(), settings.volumes.end(),
                                    [&](const DriveAliveVolume& volume) { return volume.id == id; });
    return found == settings.volumes.end() ? nullptr : &*found;
}

bool ambiguous(const std::vector<MountedDrive>& mounted, const std::string& id) {
    // Two or more mounts sharing an id make the identity ambiguous.
    return std::count_if(mounted.begin(), mounted.end(),
                         [&](const MountedDrive& drive) { return drive.volume.id == id; }) > 1;
}

} // namespace

DriveAliveContent::Facts DriveAliveContent::facts(const AppModel& model) {
    Facts facts;
    facts.settings = model.settings().driveAlive;
    // Awake means at least one hold exists, of any kind.
    facts.awake = !model.engine().holds().empty();
    facts.paused = model.engine().automationPaused();
    facts.statuses = model.driveAlive().statuses();
    return facts;
}

DriveAliveContent DriveAliveContent::make(const Facts& facts) {
    DriveAliveContent content;
    content.validation = facts.settings.validationMessage();
    content.invalidNote = refusedValueNote(facts.settings);
    content.showsPausedNote = facts.paused && facts.settings.enabled;
    content.issue = facts.issue;
    // A note appears only when nothing is mounted and no issue is shown: the reading note while
    // refreshing, otherwise the no-volumes note.
    if (facts.mounted.empty() && !facts.issue)
        content.volumesNote = facts.refreshing ? readingNote : noVolumesNote;
    for (const auto& drive : facts.mounted) {
        const auto* selected = stored(facts.settings, drive.volume.id);
        VolumeRow row;
        row.volume = drive.volume;
        // The mount point under the name, unless the name is the mount point itself ("/").
        row.detail = (drive.volume.path == drive.volume.name ? std::string() : drive.volume.path + "\n") +
                     status(facts, drive);
        row.selected = selected != nullptr;
        // A selected volume can always be switched off. An unselected one can be switched on only
        // when it is writable and its id is unique among the mounts.
        row.switchEnabled = row.selected || !(drive.readOnly || ambiguous(facts.mounted, drive.volume.id));
        // Unselected rows show the inherit mode.
        row.mode = selected ? selected->mode : DriveAliveMode::inherit;
        content.listed.push_back(std::move(row));
    }
    // Stored volumes that are not mounted still get rows, after the mounted ones, with
    // notMountedDetail and their stored mode, so they can be deselected.
    for (const auto& volume : facts.settings.volumes) {
        const bool listed = std::any_of(facts.mounted.begin(), facts.mounted.end(),
                                        [&](const MountedDrive& drive) { return drive.volume.id == volume.id; });
        if (!listed)
            content.notMounted.push_back({volume, notMountedDetail, true, true, volume.mode});
    }
    return content;
}

std::string DriveAliveContent::status(const Facts& facts, const MountedDrive& drive) {
    const auto& id = drive.volume.id;
    // The ambiguity and read-only checks come before the selection check, so such drives say "No
    // writes" even when selected.
    if (ambiguous(facts.mounted, id))
        return "Multiple mounts have this identity. No writes.";
    if (drive.readOnly)
        return "Read-only. No writes.";
    const auto* selected = stored(facts.settings, id);
    if (!selected || !facts.settings.enabled)
        return "Off";
    if (facts.paused)
        return "Paused";
    // When eligible, a drive with no reported status yet reads "Waiting"; otherwise the reported
    // status text is shown.
    if (selected->eligible(facts.awake, facts.settings.onlyWhileAwake)) {
        const auto found = facts.statuses.find(id);
        return found == facts.statuses.end() ? "Waiting" : found->second;
    }
    return "Waiting for an awake hold";
}

std::string DriveAliveContent::modeTitle(DriveAliveMode mode) {
    switch (mode) {
    case DriveAliveMode::inherit: return "Use default";
    case DriveAliveMode::awakeOnly: return "While keeping awake";
    case DriveAliveMode::always: return "Always while open";
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

// No singular form: 1 gives "1 seconds".
std::string DriveAliveContent::intervalText(std::int64_t seconds) { return std::to_string(seconds) + " seconds"; }

std::optional<std::string> DriveAliveContent::refusedValueNote(const DriveAliveSettings& settings) {
    const SettingsFaults::DriveAlive faults = SettingsFaults::of(settings);
    // With no faults there is no note.
    if (faults.empty())
        return std::nullopt;
    // The volumes at some positions, counted from 1, each with its name where that helps find
    // its row (not when it is empty or too long to read in a line).
    const auto volumesAt = [&settings](const std::vector<std::size_t>& positions) {
        std::vector<std::string> named;
        for (const std::size_t index : positions) {
            const std::string& name = settings.volumes[index].name;
            // Empty names and names over 64 characters are left out. For example, positions {0,2}
            // with names "Data" and "" give "1 (Data)" and "3".
            const bool nameFits = !name.empty() && name.size() <= 64;
            named.push_back(std::to_string(index + 1) + (nameFits ? " (" + name + ")" : std::string()));
        }
        // The positions are 0-based, so one is added above. A single position uses "volume number"
        // and several use "volumes number".
        return (positions.size() == 1 ? "volume number " : "volumes number ") + SettingsFaults::listed(named);
    };
    std::vector<std::string> values;
    if (faults.interval)
        values.push_back("the saved interval is " + std::to_string(*faults.interval) +
                         (*faults.interval == 1 ? " second" : " seconds"));
    if (faults.volumeCount > 0)
        values.push_back("the saved settings select " + std::to_string(faults.volumeCount) + " volumes");
    if (!faults.invalidVolumes.empty())
        values.push_back("the saved " + volumesAt(faults.invalidVolumes) +
                         (faults.invalidVolumes.size() == 1 ? " isn't valid" : " aren't valid"));
    if (!faults.repeatedVolumes.empty())
        values.push_back("the saved " + volumesAt(faults.repeatedVolumes) +
                         (faults.repeatedVolumes.size() == 1 ? " repeats an earlier one" : " repeat earlier ones"));
    // several picks "them" over "it": any two fault kinds, or more than one invalid or repeated
    // volume, count as several.
    const bool several =
        values.size() > 1 || faults.invalidVolumes.size() > 1 || faults.repeatedVolumes.size() > 1;

    std::string note;
    // Each fault kind present adds its fixed lead-in text before the list, interval first.
    if (faults.interval)
        note.append(DriveAliveSettings::intervalText).append(" ");
    if (faults.volumeCount > 0 || !faults.invalidVolumes.empty() || !faults.repeatedVolumes.empty())
        note.append(DriveAliveSettings::volumesText).append(" ");
    // Every value begins with a lowercase "the", so changing its first character capitalizes the
    // sentence.
    values.front().front() = 'T'; // the sentence begins with the first
    // For example, an interval of 1 alone gives "The saved interval is 1 second, so Drive Alive
    // writes to no volume until you correct it."
    note += SettingsFaults::listed(values) + ", so Drive Alive writes to no volume until you correct " +
            (several ? "them." : "it.");
    return note;
}

DriveAliveSettings DriveAliveContent::selecting(DriveAliveSettings settings, const DriveAliveVolume& volume, bool on) {
    auto& volumes = settings.volumes;
    // Every entry with the volume's id is dropped, including repeats. Turning on then appends it,
    // so a reselected volume moves to the end with exactly one entry.
    volumes.erase(std::remove_if(volumes.begin(), volumes.end(),
                                 [&](const DriveAliveVolume& entry) { return entry.id == volume.id; }),
                  volumes.end());
    if (on)
        volumes.push_back(volume);
    return settings;
}

std::optional<DriveAliveSettings> DriveAliveContent::withMode(DriveAliveSettings settings, const std::string& id,
                                                              DriveAliveMode mode) {
    const auto found = std::find_if(settings.volumes.begin(), settings.volumes.end(),
                                    [&](const DriveAliveVolume& volume) { return volume.id == id; });
    // An unknown id yields nullopt, so the caller can tell that nothing changed. Only the first
    // matching entry gets the new mode.
    if (found == settings.volumes.end())
        return std::nullopt;
    found->mode = mode;
    return settings;
}

} // namespace oculant
