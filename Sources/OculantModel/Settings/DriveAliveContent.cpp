#include "OculantModel/Settings/DriveAliveContent.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantServices/DriveAlive/DriveAliveControlling.h"

#include <algorithm>

namespace oculant {

namespace {

const DriveAliveVolume* stored(const DriveAliveSettings& settings, const std::string& id) {
    const auto found = std::find_if(settings.volumes.begin(), settings.volumes.end(),
                                    [&](const DriveAliveVolume& volume) { return volume.id == id; });
    return found == settings.volumes.end() ? nullptr : &*found;
}

bool ambiguous(const std::vector<MountedDrive>& mounted, const std::string& id) {
    return std::count_if(mounted.begin(), mounted.end(),
                         [&](const MountedDrive& drive) { return drive.volume.id == id; }) > 1;
}

} // namespace

DriveAliveContent::Facts DriveAliveContent::facts(const AppModel& model) {
    Facts facts;
    facts.settings = model.settings().driveAlive;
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
        row.switchEnabled = row.selected || !(drive.readOnly || ambiguous(facts.mounted, drive.volume.id));
        row.mode = selected ? selected->mode : DriveAliveMode::inherit;
        content.listed.push_back(std::move(row));
    }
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
    if (ambiguous(facts.mounted, id))
        return "Multiple mounts have this identity. No writes.";
    if (drive.readOnly)
        return "Read-only. No writes.";
    const auto* selected = stored(facts.settings, id);
    if (!selected || !facts.settings.enabled)
        return "Off";
    if (facts.paused)
        return "Paused";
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
    return {};
}

std::string DriveAliveContent::intervalText(std::int64_t seconds) { return std::to_string(seconds) + " seconds"; }

std::optional<std::string> DriveAliveContent::refusedValueNote(const DriveAliveSettings& settings) {
    const auto message = settings.validationMessage();
    if (!message)
        return std::nullopt;
    const auto note = [&message](const std::string& value) {
        return *message + " The saved " + value + ", so Drive Alive writes to no volume until you correct it.";
    };
    if (settings.intervalSeconds < DriveAliveSettings::minimumIntervalSeconds ||
        settings.intervalSeconds > DriveAliveSettings::maximumIntervalSeconds)
        return note("interval is " + std::to_string(settings.intervalSeconds) +
                    (settings.intervalSeconds == 1 ? " second" : " seconds"));
    if (settings.volumes.size() > DriveAliveSettings::maximumVolumes)
        return note("settings select " + std::to_string(settings.volumes.size()) + " volumes");
    // The first volume that is not valid or repeats an earlier one's id, counted from 1.
    for (std::size_t index = 0; index < settings.volumes.size(); ++index) {
        const DriveAliveVolume& volume = settings.volumes[index];
        // The volume's name helps find its row, unless it is empty or too long to read in a line.
        const bool nameFits = !volume.name.empty() && volume.name.size() <= 64;
        const std::string named =
            "volume number " + std::to_string(index + 1) + (nameFits ? " (" + volume.name + ")" : std::string());
        if (!volume.isValid())
            return note(named + " isn't valid");
        if (stored(settings, volume.id) != &volume)
            return note(named + " repeats an earlier one");
    }
    return message;
}

DriveAliveSettings DriveAliveContent::selecting(DriveAliveSettings settings, const DriveAliveVolume& volume, bool on) {
    auto& volumes = settings.volumes;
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
    if (found == settings.volumes.end())
        return std::nullopt;
    found->mode = mode;
    return settings;
}

} // namespace oculant
