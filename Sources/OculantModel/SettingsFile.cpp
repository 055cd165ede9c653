#include "OculantModel/SettingsFile.h"

#include "OculantPlatform/Foundation/Files.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <string_view>

namespace oculant {

namespace {

constexpr std::string_view feedbackDefaults =
    ", so notifications and sounds use their defaults until your next change saves them.";
constexpr std::string_view driveAliveDefaults =
    ", so Drive Alive uses its defaults until your next change saves them.";

// "1 minute", "5000 minutes".
std::string counted(std::int64_t value, std::string_view unit) {
    return std::to_string(value) + " " + std::string(unit) + (value == 1 ? "" : "s");
}

std::string_view cueName(FeedbackCue cue) {
    switch (cue) {
    case FeedbackCue::start:
        return "start";
    case FeedbackCue::end:
        return "end";
    case FeedbackCue::extend:
        return "extend";
    }
    return "start";
}

} // namespace

std::optional<std::string> SettingsFile::replacementNote(const FeedbackSettings& stored) {
    if (!stored.validationMessage())
        return std::nullopt;
    if (stored.reminderMinutes < 0 || stored.reminderMinutes > FeedbackSettings::maximumReminderMinutes)
        return "The saved reminder interval of " + counted(stored.reminderMinutes, "minute") +
               " is out of range (Off, or 1 minute to 24 hours)" + std::string(feedbackDefaults);
    for (const FeedbackCue cue : {FeedbackCue::start, FeedbackCue::end, FeedbackCue::extend}) {
        FeedbackSettings alone;
        alone.choice(cue) = stored.choice(cue);
        if (alone.validationMessage())
            return "The saved " + std::string(cueName(cue)) +
                   " sound has an empty name or one longer than 200 characters" +
                   std::string(feedbackDefaults);
    }
    return std::string(*stored.validationMessage()) + std::string(feedbackDefaults);
}

std::optional<std::string> SettingsFile::replacementNote(const DriveAliveSettings& stored) {
    if (!stored.validationMessage())
        return std::nullopt;
    if (stored.intervalSeconds < DriveAliveSettings::minimumIntervalSeconds ||
        stored.intervalSeconds > DriveAliveSettings::maximumIntervalSeconds)
        return "The saved Drive Alive interval of " + counted(stored.intervalSeconds, "second") +
               " is out of range (30 seconds to 1 hour)" + std::string(driveAliveDefaults);
    if (stored.volumes.size() > DriveAliveSettings::maximumVolumes)
        return "The saved Drive Alive settings list " +
               counted(static_cast<std::int64_t>(stored.volumes.size()), "volume") + ", more than 20" +
               std::string(driveAliveDefaults);
    // The first volume that is not valid or repeats an earlier one's id, counted from 1.
    for (std::size_t index = 0; index < stored.volumes.size(); ++index) {
        DriveAliveSettings upTo;
        upTo.volumes.assign(stored.volumes.begin(),
                            stored.volumes.begin() + static_cast<std::ptrdiff_t>(index) + 1);
        if (upTo.validationMessage())
            return "The saved Drive Alive volume number " + std::to_string(index + 1) +
                   (stored.volumes[index].isValid() ? " repeats an earlier one" : " isn't valid") +
                   std::string(driveAliveDefaults);
    }
    return std::string(*stored.validationMessage()) + std::string(driveAliveDefaults);
}

SettingsLoad SettingsFile::load() const {
    SettingsLoad result;
    try {
        const auto data = readBoundedFile(file(), maximumFileSize);
        if (!data)
            return result;
        result.settings = AppSettings::fromJSON(parseJSON(*data));
    } catch (const std::exception& error) {
        // An unreadable file must never silently become the defaults: report it instead.
        result.settings = AppSettings();
        result.recoveryIssue = error.what();
        result.message = std::string(readFailurePrefix) + error.what();
        return result;
    }
    if (const auto problem = ShortcutBindings::validationError(result.settings.shortcuts)) {
        result.settings.shortcuts.clear();
        result.message = std::string(shortcutsDisabledPrefix) + *problem;
    }
    // A section that would be refused on save is in force as its defaults, as the feedback
    // controller and the drive-alive scheduler already treat it; otherwise its value would block
    // every later change of any preference.
    if (auto note = replacementNote(result.settings.feedback)) {
        result.settings.feedback = FeedbackSettings();
        result.replacedSections.emplace(SettingsSection::feedback, std::move(*note));
    }
    if (auto note = replacementNote(result.settings.driveAlive)) {
        result.settings.driveAlive = DriveAliveSettings();
        result.replacedSections.emplace(SettingsSection::driveAlive, std::move(*note));
    }
    return result;
}

void SettingsFile::save(const AppSettings& settings) const {
    createDirectoryChain(m_directory);
    const std::string data = writeJSON(settings.toJSON());
    writeFileAtomically(file(), data);
}

std::filesystem::path SettingsFile::keepUnreadableCopy() const {
    return keepRecoveryCopy(file(), maximumFileSize);
}

} // namespace oculant
