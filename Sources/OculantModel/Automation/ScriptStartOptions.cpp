/*
 * Turns the start command's optional options descriptor into ScriptStartOptions, or throws
 * InputError with a sentence for the script. Parsing runs in order: the shape of the record, then
 * its label and value pairs collected by lowercased name, then displaySleepAllowed, then duration
 * times interval as seconds. Each check throws on the first problem, so later steps can rely on
 * earlier ones.
 */
#include "OculantModel/Automation/ScriptStartOptions.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantModel/Automation/ScriptDescriptor.h"

#include <cmath>
#include <map>
#include <string>

namespace oculant {

namespace {

constexpr const char* notARecord = "Options must be a record of duration, interval and displaySleepAllowed.";
constexpr const char* invalidRecord = "Invalid options record.";
constexpr const char* unknownOption = "Unknown or repeated option. Use duration, interval and displaySleepAllowed.";
constexpr const char* notABoolean = "displaySleepAllowed must be true or false.";
constexpr const char* durationWithoutInterval = "Provide an integer duration and its interval together.";
constexpr const char* invalidDuration = "Invalid duration value.";
constexpr const char* intervalNotANumber = "interval must be a number, such as minutes or hours.";
constexpr const char* negative = "Duration and interval must be finite and nonnegative.";
constexpr const char* outOfRange = "Duration must be positive and no more than ten years, or use duration:0, interval:0.";

// Ten years of 365.25 days.
constexpr double longestScriptSeconds = 315'576'000;
// Three labels, each with its value.
constexpr std::size_t mostUserFieldItems = 6;

// Only ASCII letters change, so labels such as "DisplaySleepAllowed" match case-insensitively;
// other bytes stay as they are.
std::string lowercased(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

ScriptStartOptions ScriptStartOptions::parse(const ScriptDescriptor* descriptor) {
    // 1. No record: the defaults.
    if (!descriptor)
        return defaults();
    // 2. Only a record with nothing but its user fields.
    if (descriptor->type != ScriptDescriptor::typeRecord || descriptor->fields.size() > 1 ||
        (descriptor->fields.size() == 1 && descriptor->fields[0].first != ScriptDescriptor::keyUserFields))
        throw InputError(notARecord);
    // 3. The user fields: label and value pairs, each a known option given once.
    std::map<std::string, const ScriptDescriptor*> given;
    // A record with no fields leaves given empty, so step 5 returns the starting options
    // unchanged.
    if (!descriptor->fields.empty()) {
        const ScriptDescriptor& list = descriptor->fields[0].second;
        // At most three pairs: an odd count means a label lacks its value, and more than six items
        // must repeat an option or add an unknown one.
        if (list.type != ScriptDescriptor::typeList || list.items.size() % 2 != 0 ||
            list.items.size() > mostUserFieldItems)
            throw InputError(invalidRecord);
        for (std::size_t index = 0; index + 1 < list.items.size(); index += 2) {
            const auto label = list.items[index].stringValue();
            if (!label)
                throw InputError(unknownOption);
            const std::string name = lowercased(*label);
            const bool known = name == "duration" || name == "interval" || name == "displaysleepallowed";
            // Emplace fails on a repeat after lowercasing, so "duration" and "Duration" together
            // are refused.
            if (!known || !given.emplace(name, &list.items[index + 1]).second)
                throw InputError(unknownOption);
        }
    }
    ScriptStartOptions options{std::nullopt, true, std::nullopt};
    // 4. Whether the display may sleep.
    if (const auto found = given.find("displaysleepallowed"); found != given.end()) {
        // Accepts a Boolean, 'true' or 'fals' descriptor only; an integer such as 1 is refused.
        const auto value = found->second->booleanValue();
        if (!value)
            throw InputError(notABoolean);
        options.displaySleepAllowed = *value;
    }
    // 5. A duration needs its interval; with neither, the default duration stands.
    const auto duration = given.find("duration");
    const auto interval = given.find("interval");
    if (duration == given.end() && interval == given.end())
        return options;
    // The duration must be an integer type, so 1.5 fails here even with an interval.
    if (duration == given.end() || interval == given.end() || !duration->second->isInteger())
        throw InputError(durationWithoutInterval);
    const auto count = duration->second->doubleValue();
    if (!count)
        throw InputError(invalidDuration);
    if (!interval->second->isNumber())
        throw InputError(intervalNotANumber);
    // isNumber just passed, so doubleValue has a value; integer or real intervals such as 60 or
    // 0.5 both pass.
    const double unit = *interval->second->doubleValue();
    // Checked as reals, before anything is turned into an integer: NaN and infinities fail here.
    for (const double value : {*count, unit})
        if (!(std::isfinite(value) && value >= 0))
            throw InputError(negative);
    // Cleared even for duration:0, interval:0, which returns next with duration still absent,
    // keeping awake until stopped.
    options.usesDefaultDuration = false;
    if (*count == 0 && unit == 0)
        return options;
    const double seconds = *count * unit;
    // Both factors must be positive and the product at most ten years: 30 × 60 gives 1800 seconds;
    // 0 × 60 fails, as do 20 intervals of 31,557,600 seconds, which give 631,152,000.
    if (*count > 0 && unit > 0 && seconds > 0 && std::isfinite(seconds) && seconds <= longestScriptSeconds) {
        options.duration = seconds;
        return options;
    }
    throw InputError(outOfRange);
}

} // namespace oculant
