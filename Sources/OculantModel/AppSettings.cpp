/*
 * Converts AppSettings to and from the JSON object kept in settings.json. toJSON writes every
 * field as a key. fromJSON starts from a default-constructed value and overlays each present key
 * through a small Reader over the object. It collects the numeric keys into 64-bit locals and
 * clamps them, and cleans the presets, only after every key has been read. How strict a key is
 * depends on the key: most wrong-typed values throw JSONDecodeError, while custom glyphs and two
 * of the countdown choices fall back quietly.
 */
#include "OculantModel/AppSettings.h"

#include "OculantPlatform/Foundation/JSONValue.h"

#include <algorithm>
#include <cstdint>

namespace oculant {

namespace {

// Holds only a reference to the object, so it must not outlive the JSON it was built from.
class Reader {
  public:
    explicit Reader(const JSON& object) : m_object(object) {}

    // A present, non-null value; nullptr for a missing key or null.
    const JSON* operator[](std::string_view key) const { return json::optionalKey(m_object, key); }

    // A missing or null key leaves `target` unchanged, so the default already in it stands. Any
    // other value goes through json::boolean with the key passed along.
    void boolean(std::string_view key, bool& target) const {
        if (const JSON* value = (*this)[key])
            target = json::boolean(*value, key);
    }

    // Reads into a 64-bit target so that values too large for an int survive until they are
    // clamped, instead of wrapping here.
    void integer(std::string_view key, std::int64_t& target) const {
        if (const JSON* value = (*this)[key])
            target = json::integer(*value, key);
    }

  private:
    const JSON& m_object;
};

// Clamps in 64 bits before narrowing. For example, 5'000'000'000 with bounds 0...10080 becomes
// 10080, whereas a plain cast to int would wrap to an unrelated value.
int clamped(std::int64_t value, int lower, int upper) {
    return static_cast<int>(std::clamp<std::int64_t>(value, lower, upper));
}

// Drops values outside 1...10080 and duplicates, sorts the rest and keeps the ten smallest;
// nothing left gives the default list.
std::vector<int> cleanedPresets(const std::vector<std::int64_t>& stored) {
    std::vector<int> presets;
    // Filters before casting, so every value that reaches the int cast already fits.
    for (const std::int64_t minutes : stored)
        if (minutes >= 1 && minutes <= AppSettings::maximumMinutes)
            presets.push_back(static_cast<int>(minutes));
    // std::unique removes only adjacent repeats, so the sort must come first. For example, {30,
    // 15, 30, 0, 20000} keeps {30, 15, 30}, sorts to {15, 30, 30} and dedupes to {15, 30}.
    std::sort(presets.begin(), presets.end());
    presets.erase(std::unique(presets.begin(), presets.end()), presets.end());
    // Runs after sorting, so the ten smallest distinct values are the ones kept.
    if (presets.size() > AppSettings::maximumPresets)
        presets.resize(AppSettings::maximumPresets);
    // For example, a stored [0, -5] filters down to nothing and yields {15, 30, 60, 120, 240,
    // 480}.
    if (presets.empty())
        return AppSettings::defaultPresets();
    return presets;
}

// A broken custom glyph value is dropped rather than failing the file.
std::optional<CustomGlyph> tolerantCustomGlyph(const JSON* value) {
    // A missing or null key reads as no glyph, which matches the field's default.
    if (!value)
        return std::nullopt;
    // Only JSONDecodeError is swallowed; any other exception still leaves fromJSON.
    try {
        return CustomGlyph::fromJSON(*value);
    } catch (const JSONDecodeError&) {
        return std::nullopt;
    }
}

// A countdown choice that is read strictly for its type: not a string fails, an unknown
// string keeps the default.
template <typename Enum, typename From>
void strictTypeChoice(const Reader& reader, std::string_view key, Enum& target, From from) {
    // The key goes through json::string, so a non-string value is not quietly skipped. A nullopt
    // from `from` leaves the default in place.
    if (const JSON* value = reader[key])
        if (const auto parsed = from(json::string(*value, key)))
            target = *parsed;
}

// A countdown choice that is read leniently: anything unusable keeps the default.
template <typename Enum, typename From>
void lenientChoice(const Reader& reader, std::string_view key, Enum& target, From from) {
    // The is_string check comes first, so get_ref is only reached for strings, and a number or
    // object here is ignored rather than thrown on.
    if (const JSON* value = reader[key]; value && value->is_string())
        if (const auto parsed = from(value->get_ref<const std::string&>()))
            target = *parsed;
}

} // namespace

JSON AppSettings::toJSON() const {
    JSON object = JSON::object();
    object["defaultMinutes"] = defaultMinutes;
    object["allowDisplaySleep"] = allowDisplaySleep;
    object["glyph"] = std::string(rawValue(glyph));
    object["useCustomGlyph"] = useCustomGlyph;
    // Left out when unset. fromJSON reads a missing key back as none, so a write followed by a
    // read gives the same value.
    if (customGlyph)
        object["customGlyph"] = customGlyph->toJSON();
    if (customIdleGlyph)
        object["customIdleGlyph"] = customIdleGlyph->toJSON();
    object["customGlyphDimIdle"] = customGlyphDimIdle;
    object["motion"] = std::string(rawValue(motion));
    object["countdown"] = countdown;
    object["countdownFormat"] = std::string(rawValue(countdownFormat));
    object["countdownSeconds"] = std::string(rawValue(countdownSeconds));
    object["countdownHourCycle"] = std::string(rawValue(countdownHourCycle));
    object["countdownTextSize"] = std::string(rawValue(countdownTextSize));
    object["swapClicks"] = swapClicks;
    object["lowOpacityIdle"] = lowOpacityIdle;
    object["batteryFloor"] = batteryFloor;
    object["batteryFloorIgnoresAC"] = batteryFloorIgnoresAC;
    object["overrideLowPower"] = overrideLowPower;
    object["startAtLaunch"] = startAtLaunch;
    object["startAfterWake"] = startAfterWake;
    object["stopOnSystemSleep"] = stopOnSystemSleep;
    object["stopOnUserSwitch"] = stopOnUserSwitch;
    object["resumeOnUserReturn"] = resumeOnUserReturn;
    object["triggersEnabled"] = triggersEnabled;
    object["feedback"] = feedback.toJSON();
    object["driveAlive"] = driveAlive.toJSON();
    object["historyEnabled"] = historyEnabled;
    object["historyRetentionDays"] = historyRetentionDays;
    object["dockMode"] = dockMode;
    object["urlAutomation"] = urlAutomation;
    object["onboardingComplete"] = onboardingComplete;
    object["closedLidBatteryFloor"] = closedLidBatteryFloor;
    object["closedLidBatteryMinutes"] = closedLidBatteryMinutes;
    object["closedLidACOnly"] = closedLidACOnly;
    object["closedLidBatteryWarningAccepted"] = closedLidBatteryWarningAccepted;
    object["closedLidURLAutomation"] = closedLidURLAutomation;
    object["closedLidWarningSound"] = closedLidWarningSound;
    object["presets"] = presets;
    object["shortcuts"] = shortcutsToJSON(shortcuts);
    return object;
}

AppSettings AppSettings::fromJSON(const JSON& value) {
    // Runs before the Reader is built, so a non-object value is rejected before any key is looked
    // up.
    json::requireObject(value, "settings");
    const Reader read(value);
    AppSettings settings;

    // Numbers are read whole first and clamped once every key has been read.
    std::int64_t defaultMinutes = settings.defaultMinutes;
    std::int64_t batteryFloor = settings.batteryFloor;
    std::int64_t historyRetentionDays = settings.historyRetentionDays;
    std::int64_t closedLidBatteryFloor = settings.closedLidBatteryFloor;
    std::int64_t closedLidBatteryMinutes = settings.closedLidBatteryMinutes;
    // Stays empty when the key is absent, so the default list is neither replaced nor passed
    // through cleanedPresets.
    std::optional<std::vector<std::int64_t>> presets;

    read.integer("defaultMinutes", defaultMinutes);
    read.boolean("allowDisplaySleep", settings.allowDisplaySleep);
    // Unlike the custom glyphs, a bad glyph value is not tolerated: decodeGlyph's result replaces
    // the default, or its failure leaves fromJSON.
    if (const JSON* glyph = read["glyph"])
        settings.glyph = decodeGlyph(*glyph, "glyph");
    read.boolean("useCustomGlyph", settings.useCustomGlyph);
    // Always assigned; a missing key gives nullopt, which is the field's default anyway.
    settings.customGlyph = tolerantCustomGlyph(read["customGlyph"]);
    settings.customIdleGlyph = tolerantCustomGlyph(read["customIdleGlyph"]);
    read.boolean("customGlyphDimIdle", settings.customGlyphDimIdle);
    if (const JSON* motion = read["motion"])
        settings.motion = decodeMotion(*motion, "motion");
    read.boolean("countdown", settings.countdown);
    strictTypeChoice(read, "countdownFormat", settings.countdownFormat, countdownFormatFrom);
    strictTypeChoice(read, "countdownSeconds", settings.countdownSeconds, countdownSecondsFrom);
    lenientChoice(read, "countdownHourCycle", settings.countdownHourCycle, countdownHourCycleFrom);
    lenientChoice(read, "countdownTextSize", settings.countdownTextSize, countdownTextSizeFrom);
    read.boolean("swapClicks", settings.swapClicks);
    read.boolean("lowOpacityIdle", settings.lowOpacityIdle);
    read.integer("batteryFloor", batteryFloor);
    // Present means a Boolean here: null is not read as "keep the default".
    if (const auto it = value.find("batteryFloorIgnoresAC"); it != value.end())
        settings.batteryFloorIgnoresAC = json::boolean(*it, "batteryFloorIgnoresAC");
    read.boolean("overrideLowPower", settings.overrideLowPower);
    read.boolean("startAtLaunch", settings.startAtLaunch);
    read.boolean("startAfterWake", settings.startAfterWake);
    read.boolean("stopOnSystemSleep", settings.stopOnSystemSleep);
    read.boolean("stopOnUserSwitch", settings.stopOnUserSwitch);
    read.boolean("resumeOnUserReturn", settings.resumeOnUserReturn);
    read.boolean("triggersEnabled", settings.triggersEnabled);
    // The nested object is parsed by its own fromJSON and replaces the whole default, not single
    // fields of it.
    if (const JSON* feedback = read["feedback"])
        settings.feedback = FeedbackSettings::fromJSON(*feedback);
    if (const JSON* driveAlive = read["driveAlive"])
        settings.driveAlive = DriveAliveSettings::fromJSON(*driveAlive);
    read.boolean("historyEnabled", settings.historyEnabled);
    read.integer("historyRetentionDays", historyRetentionDays);
    // Taken as any string; its content is not checked here.
    if (const JSON* dockMode = read["dockMode"])
        settings.dockMode = json::string(*dockMode, "dockMode");
    read.boolean("urlAutomation", settings.urlAutomation);
    read.boolean("onboardingComplete", settings.onboardingComplete);
    read.integer("closedLidBatteryFloor", closedLidBatteryFloor);
    read.integer("closedLidBatteryMinutes", closedLidBatteryMinutes);
    read.boolean("closedLidACOnly", settings.closedLidACOnly);
    read.boolean("closedLidBatteryWarningAccepted", settings.closedLidBatteryWarningAccepted);
    read.boolean("closedLidURLAutomation", settings.closedLidURLAutomation);
    read.boolean("closedLidWarningSound", settings.closedLidWarningSound);
    if (const JSON* list = read["presets"]) {
        // Each element must pass json::integer, so one bad element fails the whole file. Values
        // out of range are not errors here; cleanedPresets drops them later.
        if (!list->is_array())
            throw JSONDecodeError("Expected an array for presets.");
        presets.emplace();
        for (const auto& minutes : *list)
            presets->push_back(json::integer(minutes, "presets"));
    }
    if (const JSON* shortcuts = read["shortcuts"])
        settings.shortcuts = shortcutsFromJSON(*shortcuts);

    // For example, -5 becomes 0, which means indefinite, and 20000 becomes 10080.
    settings.defaultMinutes = clamped(defaultMinutes, 0, maximumMinutes);
    // Zero keeps the floor off. Any other value is forced into 10...100, so 5 and -1 both become
    // 10 and 250 becomes 100.
    settings.batteryFloor = batteryFloor == 0 ? 0 : clamped(batteryFloor, 10, 100);
    // Only 7 and 90 are kept as read; every other value, such as 60, falls back to 30.
    settings.historyRetentionDays =
        historyRetentionDays == 7 || historyRetentionDays == 90 ? static_cast<int>(historyRetentionDays) : 30;
    settings.closedLidBatteryFloor = clamped(closedLidBatteryFloor, 10, 100);
    // For example, 0 becomes 1 and 2000 becomes 1440.
    settings.closedLidBatteryMinutes = clamped(closedLidBatteryMinutes, 1, 1440);
    if (presets)
        settings.presets = cleanedPresets(*presets);
    return settings;
}

} // namespace oculant
