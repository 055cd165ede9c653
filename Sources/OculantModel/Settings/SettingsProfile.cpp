/*
 * Moves the portable subset of the settings between AppSettings and a JSON preferences file.
 * Reading runs read, readChosenFile, decode and validate; writing runs write, encoded, validate
 * and writeFileAtomically. applying and changes also call validate first, so an out-of-range
 * profile reaches neither the settings nor a file. changes renders both sides through descriptions
 * and compares them row by row, which relies on descriptions always returning the same rows in the
 * same order.
 */
#include "OculantModel/Settings/SettingsProfile.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/RawValueTable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace oculant {

namespace {

// The user-facing sentences thrown as InputError; the file system's and the JSON decoder's own
// errors pass through unchanged.
constexpr std::string_view unsupportedVersion = "This preferences file uses an unsupported version.";
constexpr std::string_view invalidValues = "The preferences file contains invalid durations or appearance settings.";
constexpr std::string_view notLocal = "Choose a local preferences file.";
constexpr std::string_view notRegularOrTooLarge = "Choose a regular preferences file smaller than 64 KB.";
constexpr std::string_view grewTooLarge = "Choose a preferences file smaller than 64 KB.";

constexpr std::int64_t maximumMinutes = AppSettings::maximumMinutes;

// Always throws a system FileError that carries errno and a text built from the context word, the
// path and the error, for example "Open" followed by the path.
[[noreturn]] void failSystem(std::string_view context, const std::filesystem::path& file, int error) {
    throw FileError(FileError::Kind::system, error, systemErrorText(std::string(context) + " " + file.string(), error),
                    file);
}

// Opens without blocking (a FIFO or a device never stalls the open) and judges the item by the
// open descriptor, so nothing swapped in after the look is read.
std::string readChosenFile(const std::filesystem::path& file) {
    // O_NOCTTY stops a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of child processes.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        failSystem("Open", file, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        failSystem("Read", file, errno);
    // st_size is checked for a negative value before the unsigned cast. A file of exactly 65,536
    // bytes passes; one of 65,537 bytes is refused here.
    if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > SettingsProfile::maximumFileSize)
        throw InputError(std::string(notRegularOrTooLarge));

    // At most one byte over the limit, so a file that grew since the look is noticed.
    std::string data(SettingsProfile::maximumFileSize + 1, '\0');
    // Reads until the buffer is full or end of file. EINTR is retried, and any other read error
    // throws. A file that grew after fstat fills all 65,537 bytes, and decode then refuses it.
    std::size_t used = 0;
    while (used < data.size()) {
        const ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failSystem("Read", file, errno);
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    // Trims the buffer to the bytes actually read, so the unused zero padding never reaches the
    // JSON parser.
    data.resize(used);
    return data;
}

// Looks the key up, throwing when it is absent, and hands its value, the key and the from-text
// function (such as glyphFrom) to decodeRawValue.
template <typename From> auto rawValueOf(const JSON& object, std::string_view key, From from) {
    return detail::decodeRawValue(json::requireKey(object, key), key, from);
}

bool booleanOf(const JSON& object, std::string_view key) { return json::boolean(json::requireKey(object, key), key); }

std::string onOff(bool value) { return value ? "On" : "Off"; }

// Takes the vector by value and sorts that copy, so the profile keeps its presets in stored order.
std::vector<std::int64_t> sortedPresets(std::vector<std::int64_t> presets) {
    std::sort(presets.begin(), presets.end());
    return presets;
}

} // namespace

SettingsProfile::SettingsProfile(const AppSettings& settings)
    : PortablePreferences(settings), defaultMinutes(settings.defaultMinutes),
      presets(settings.presets.begin(), settings.presets.end()) {}

// A profile is valid only with schema version 1, a default from 0 (indefinite) to the maximum, a
// non-empty and duplicate-free list of at most maximumPresets presets each within range, and one
// of the three dock modes. For example, presets [15, 15] fail because the set holds 1 value
// against a list size of 2.
void SettingsProfile::validate() const {
    if (schemaVersion != 1)
        throw InputError(std::string(unsupportedVersion));
    // Unlike defaultMinutes, a preset must be at least 1 minute: 0 is refused here.
    const auto inRange = [](std::int64_t minutes) { return minutes >= 1 && minutes <= maximumMinutes; };
    const bool valid = defaultMinutes >= 0 && defaultMinutes <= maximumMinutes && !presets.empty() &&
                       presets.size() <= AppSettings::maximumPresets &&
                       std::set<std::int64_t>(presets.begin(), presets.end()).size() == presets.size() &&
                       std::all_of(presets.begin(), presets.end(), inRange) &&
                       (dockMode == "never" || dockMode == "whileWindowOpen" || dockMode == "always");
    if (!valid)
        throw InputError(std::string(invalidValues));
}

// An empty or relative path is refused before the file system is touched.
SettingsProfile SettingsProfile::read(const std::filesystem::path& file) {
    if (file.empty() || !file.is_absolute())
        throw InputError(std::string(notLocal));
    return decode(readChosenFile(file));
}

// readChosenFile returns at most one byte over the limit, so this check is what reports a file
// that grew while it was being read.
SettingsProfile SettingsProfile::decode(std::string_view bytes) {
    if (bytes.size() > maximumFileSize)
        throw InputError(std::string(grewTooLarge));
    const JSON value = parseStoredJSON(bytes);
    const JSON& object = json::requireObject(value, "preferences file");

    SettingsProfile profile;
    // The int64 fields accept any integer, so an out-of-range number fails in validate with
    // invalidValues rather than as a type error.
    profile.schemaVersion = json::integer(json::requireKey(object, "schemaVersion"), "schemaVersion");
    profile.defaultMinutes = json::integer(json::requireKey(object, "defaultMinutes"), "defaultMinutes");
    const JSON& presets = json::requireKey(object, "presets");
    if (!presets.is_array())
        throw JSONDecodeError("Expected an array for presets.");
    profile.presets.clear();
    for (const JSON& minutes : presets)
        profile.presets.push_back(json::integer(minutes, "presets"));
    profile.allowDisplaySleep = booleanOf(object, "allowDisplaySleep");
    profile.glyph = rawValueOf(object, "glyph", glyphFrom);
    profile.motion = rawValueOf(object, "motion", motionFrom);
    profile.countdown = booleanOf(object, "countdown");
    profile.countdownFormat = rawValueOf(object, "countdownFormat", countdownFormatFrom);
    profile.countdownSeconds = rawValueOf(object, "countdownSeconds", countdownSecondsFrom);
    profile.countdownHourCycle = rawValueOf(object, "countdownHourCycle", countdownHourCycleFrom);
    profile.countdownTextSize = rawValueOf(object, "countdownTextSize", countdownTextSizeFrom);
    profile.swapClicks = booleanOf(object, "swapClicks");
    profile.lowOpacityIdle = booleanOf(object, "lowOpacityIdle");
    // Read as free text; validate decides which values are allowed.
    profile.dockMode = json::string(json::requireKey(object, "dockMode"), "dockMode");
    // Runs after every key has been decoded, so a missing key or a wrong type is reported before
    // any range problem.
    profile.validate();
    return profile;
}

// Validates first, so an invalid profile throws instead of being serialised; sorted keys keep the
// output identical for equal profiles.
std::string SettingsProfile::encoded() const {
    validate();
    JSON presetValues = JSON::array();
    for (const std::int64_t minutes : presets)
        presetValues.push_back(minutes);
    const JSON value = {
        {"schemaVersion", schemaVersion},
        {"defaultMinutes", defaultMinutes},
        {"presets", presetValues},
        {"allowDisplaySleep", allowDisplaySleep},
        {"glyph", rawValue(glyph)},
        {"motion", rawValue(motion)},
        {"countdown", countdown},
        {"countdownFormat", rawValue(countdownFormat)},
        {"countdownSeconds", rawValue(countdownSeconds)},
        {"countdownHourCycle", rawValue(countdownHourCycle)},
        {"countdownTextSize", rawValue(countdownTextSize)},
        {"swapClicks", swapClicks},
        {"lowOpacityIdle", lowOpacityIdle},
        {"dockMode", dockMode},
    };
    JSONWriteOptions options;
    options.sortKeys = true;
    options.pretty = true;
    return writeJSON(value, options);
}

// Encoding, and with it validation, happens before the file system is touched, so an invalid
// profile creates no file. A bare file name checks the current directory ("."). stat follows
// symbolic links, and a path that is not a folder throws a system FileError with ENOTDIR.
void SettingsProfile::write(const std::filesystem::path& file) const {
    const std::string bytes = encoded();
    // The folder is the user's choice; a missing one is not made.
    struct stat st {};
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    if (::stat(folder.c_str(), &st) != 0)
        failSystem("Write", file, errno);
    if (!S_ISDIR(st.st_mode))
        failSystem("Write", file, ENOTDIR);
    writeFileAtomically(file, bytes);
}

// Assigning through the base-class reference overwrites only the portable fields. Everything else
// in `settings` is kept, and the narrowing casts run only on values validate has range-checked.
AppSettings SettingsProfile::applying(const AppSettings& settings) const {
    validate();
    AppSettings applied = settings;
    static_cast<PortablePreferences&>(applied) = *this;
    applied.defaultMinutes = static_cast<int>(defaultMinutes);
    applied.presets.clear();
    for (const std::int64_t minutes : sortedPresets(presets))
        applied.presets.push_back(static_cast<int>(minutes));
    // The profile carries only a built-in glyph, so the custom PNG is switched off to make the
    // imported glyph visible.
    applied.useCustomGlyph = false;
    return applied;
}

// Rows come in a fixed order that changes() depends on. The icon text comes from the caller
// because a custom PNG is not part of a profile. Sorted presets [60, 15] read "15 min, 60 min".
std::vector<std::pair<std::string_view, std::string>> SettingsProfile::descriptions(std::string icon) const {
    std::string presetText;
    for (const std::int64_t minutes : sortedPresets(presets))
        presetText += (presetText.empty() ? "" : ", ") + std::to_string(minutes) + " min";
    std::string motionText(rawValue(motion));
    // Capitalises the raw motion value by ASCII arithmetic on its first character.
    if (!motionText.empty())
        motionText[0] = static_cast<char>(motionText[0] - 'a' + 'A');
    // Indexed by the enum value, so each array's order must follow its enum's declaration order.
    constexpr std::array<std::string_view, 3> secondsTexts{"Format default", "Show", "Hide"};
    constexpr std::array<std::string_view, 3> hourCycleTexts{"Use locale setting", "12-hour", "24-hour"};
    constexpr std::array<std::string_view, 2> textSizeTexts{"Small", "Standard"};
    // Any value other than "always" or "never" reads as "While a window is open"; after validation
    // that can only be "whileWindowOpen".
    const std::string dockText = dockMode == "always" ? "Always" : dockMode == "never" ? "Never" : "While a window is open";
    return {
        {"Default duration", defaultMinutes == 0 ? "Indefinite" : std::to_string(defaultMinutes) + " minutes"},
        {"Duration presets", presetText},
        {"Allow display sleep", onOff(allowDisplaySleep)},
        {"Menu bar icon", std::move(icon)},
        {"Icon motion", motionText},
        {"Show countdown", onOff(countdown)},
        {"Countdown format", std::string(label(countdownFormat))},
        {"Countdown seconds", std::string(secondsTexts[static_cast<std::size_t>(countdownSeconds)])},
        {"Clock format", std::string(hourCycleTexts[static_cast<std::size_t>(countdownHourCycle)])},
        {"Countdown text size", std::string(textSizeTexts[static_cast<std::size_t>(countdownTextSize)])},
        {"Menu opens with", swapClicks ? "Right click" : "Left click"},
        {"Dim idle icon", onOff(lowOpacityIdle)},
        {"Show in Dock", dockText},
    };
}

// The "before" rows are built from the current settings, showing "Custom PNG" while a custom glyph
// is in use, and are compared by index with this profile's rows. Presets are sorted on both sides,
// so a mere order difference is no change. For example, if only idle dimming differs, the result
// is one row: "Dim idle icon", "Off", "On".
std::vector<SettingsProfile::Change> SettingsProfile::changes(const AppSettings& settings) const {
    const auto before = SettingsProfile(settings).descriptions(
        settings.useCustomGlyph ? std::string("Custom PNG") : std::string(label(settings.glyph)));
    const auto after = descriptions(std::string(label(glyph)));
    std::vector<Change> rows;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i].second != after[i].second)
            rows.push_back({std::string(before[i].first), before[i].second, after[i].second});
    return rows;
}

} // namespace oculant
