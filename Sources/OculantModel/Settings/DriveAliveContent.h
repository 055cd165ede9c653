#pragma once

#include "OculantServices/DriveAlive/DriveAliveSettings.h"
#include "OculantServices/DriveAlive/MountedDrive.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

class AppModel;

// The Drive Alive page as plain values, recomputed from the settings, the holds, the pause flag,
// the scheduler's statuses and the page's last volume discovery; and the settings a selection
// switch or a mode picker stores.
struct DriveAliveContent {
    // What the page reads.
    struct Facts {
        DriveAliveSettings settings;
        // At least one hold exists.
        bool awake = false;
        bool paused = false;
        std::map<std::string, std::string> statuses;
        std::vector<MountedDrive> mounted;
        std::optional<std::string> issue;
        bool refreshing = false;
    };

    struct VolumeRow {
        // The discovered volume in a listed row, the stored one in a not-mounted row.
        DriveAliveVolume volume;
        std::string detail;
        bool selected = false;
        // The "Use" switch: off for a read-only or ambiguous volume unless it is selected.
        bool switchEnabled = true;
        // The mode picker shows only for a selected volume; its value is the stored mode.
        DriveAliveMode mode = DriveAliveMode::inherit;
        friend bool operator==(const VolumeRow&, const VolumeRow&) = default;
    };

    static constexpr const char* eyebrow = "DRIVE ALIVE";
    static constexpr const char* footer =
        "Stop pauses Drive Alive until Resume automation. It doesn't wake a sleeping Mac or create an awake hold. A "
        "drive's own power settings may still take precedence.";
    static constexpr const char* enableTitle = "Enable Drive Alive";
    static constexpr const char* enableDetail = "Write a few bytes to the selected volumes, then remove the temporary file.";
    static constexpr const char* intervalTitle = "Write interval";
    static constexpr const char* defaultTitle = "Default for volumes";
    static constexpr const char* defaultDetail = "Each selected volume can override this.";
    static constexpr const char* defaultPickerLabel = "When to write";
    static constexpr const char* whileAwakeTitle = "While Oculant keeps awake";
    static constexpr const char* alwaysTitle = "Always while Oculant is open";
    static constexpr const char* pausedNote = "Paused until you choose Resume automation.";
    static constexpr const char* volumesEyebrow = "VOLUMES";
    static constexpr const char* volumesFooter =
        "Only selected mounted volumes are written to. Removed or read-only volumes are left alone. The volume root "
        "must be writable by your account.";
    static constexpr const char* chooseVolumes = "Choose volumes";
    static constexpr const char* refreshTitle = "Refresh";
    static constexpr const char* readingNote = "Reading volumes\u2026";
    static constexpr const char* noVolumesNote = "No volumes available.";
    static constexpr const char* notMountedDetail = "Not mounted. No writes.";
    static constexpr const char* useSwitchPrefix = "Use ";
    static constexpr const char* modePickerPrefix = "When to write to ";

    std::optional<std::string> validation;
    // The validation messages naming every stored value at fault (refusedValueNote).
    std::optional<std::string> invalidNote;
    bool showsPausedNote = false;
    // The last discovery's error, shown as a danger note.
    std::optional<std::string> issue;
    // "Reading volumes…" or "No volumes available." while nothing is listed and no issue shows.
    std::optional<std::string> volumesNote;
    std::vector<VolumeRow> listed;
    std::vector<VolumeRow> notMounted;

    static Facts facts(const AppModel& model);
    static DriveAliveContent make(const Facts& facts);
    // The status line of a listed volume, by the first rule that applies.
    static std::string status(const Facts& facts, const MountedDrive& drive);
    // "Use default", "While keeping awake", "Always while open".
    static std::string modeTitle(DriveAliveMode mode);
    // "N seconds".
    static std::string intervalText(std::int64_t seconds);
    // For settings the validation refuses: its messages, then every stored value at fault (the
    // interval, the number of volumes, each volume that is not valid or repeats an earlier one)
    // and that no volume is written until they are corrected. Nothing for valid ones.
    static std::optional<std::string> refusedValueNote(const DriveAliveSettings& settings);

    // The settings with `volume` selected (appended at the end, replacing any entry with its id)
    // or deselected.
    static DriveAliveSettings selecting(DriveAliveSettings settings, const DriveAliveVolume& volume, bool on);
    // The settings with the first stored volume of `id` set to `mode`; nothing when none has it.
    static std::optional<DriveAliveSettings> withMode(DriveAliveSettings settings, const std::string& id,
                                                      DriveAliveMode mode);
};

} // namespace oculant
