/*
 * Renders each condition kind as one English line by visiting the criterion's variant, with small
 * helpers for bounds, clock times, decimals and weekday lists. Only the schedule line depends on
 * the locale, through the short weekday names. `conditionLines` in TriggersContent recognises the
 * fixed first words produced here ("Schedule: ", "On", "Battery" and others), so changing a
 * leading word also changes how those lines read.
 */
#include "OculantModel/Triggers/TriggerCriterionSummary.h"

#include "OculantModel/Triggers/WeekdaySymbols.h"
#include "OculantServices/WiFi/WiFiSSID.h"

#include <fmt/format.h>

#include <type_traits>

namespace oculant {

namespace {

using C = TriggerCriterion;

constexpr std::string_view enDash = "\u2013";
constexpr std::string_view separator = " \u00B7 ";

std::string bound(bool atLeast) {
    return atLeast ? "at least" : "at most";
}

std::string clockTime(std::int64_t minute) {
    // No wrapping: 1290 gives "21:30" and 1440 gives "24:00".
    return fmt::format("{:02d}:{:02d}", minute / 60, minute % 60);
}

// The shortest text that reads back as the same number, always with a fractional part or an
// exponent: 5 gives "5.0", 1.5 gives "1.5".
std::string decimal(double value) {
    // fmt prints a double in its shortest round-trip form. ".0" is added only when the text is
    // digits and a sign alone, so "1e+20", "inf" and "nan" stay unchanged.
    std::string text = fmt::format("{}", value);
    if (text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

std::string days(const WeeklySchedule& schedule, const WeekdaySymbols::Names& names) {
    std::string text;
    for (const auto day : schedule.weekdays) { // a std::set: ascending
        if (!text.empty())
            text += ", ";
        // Weekdays outside 1...7 print as their number instead of indexing past the seven names.
        text += day >= 1 && day <= 7 ? names[static_cast<std::size_t>(day - 1)] : std::to_string(day);
    }
    return text;
}

} // namespace

std::string summary(const TriggerCriterion& criterion, const std::optional<std::string>& localeIdentifier) {
    return std::visit(
        [&](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            // The final else takes every alternative not named above and reads `atLeast` and
            // `seconds` from it. A new alternative that lacks those members fails to compile until
            // it gets its own branch.
            if constexpr (std::is_same_v<T, C::Application>)
                return c.bundleID + " is " + (c.frontmostOnly ? "frontmost" : "running");
            else if constexpr (std::is_same_v<T, C::Process>)
                return c.name + " is running";
            else if constexpr (std::is_same_v<T, C::ProcessInstance>)
                return "Process " + std::to_string(c.identity.pid) + " is running";
            else if constexpr (std::is_same_v<T, C::Schedule>)
                return "Schedule: " + days(c.schedule, WeekdaySymbols::shortNames(localeIdentifier)) +
                       std::string(separator) + clockTime(c.schedule.startMinute) + std::string(enDash) +
                       clockTime(c.schedule.endMinute);
            else if constexpr (std::is_same_v<T, C::Power>)
                return c.onBattery ? "On battery" : "Power adapter connected";
            else if constexpr (std::is_same_v<T, C::Battery>)
                return fmt::format("Battery {}{}{}%", c.minimum, enDash, c.maximum);
            else if constexpr (std::is_same_v<T, C::Displays>)
                return fmt::format("{}{}{} {}displays", c.minimum, enDash, c.maximum,
                                   c.externalOnly ? "external " : "");
            else if constexpr (std::is_same_v<T, C::Mirrored>)
                return c.mirrored ? "Displays are mirrored" : "Displays are not mirrored";
            else if constexpr (std::is_same_v<T, C::Network>)
                return "IP address in " + c.address;
            else if constexpr (std::is_same_v<T, C::Gateway>)
                return "Gateway in " + c.address;
            else if constexpr (std::is_same_v<T, C::DNS>)
                return "DNS server in " + c.address;
            else if constexpr (std::is_same_v<T, C::WiFi>)
                return "Wi-Fi network is " + WiFiSSID::label(c.ssid);
            else if constexpr (std::is_same_v<T, C::Volume>)
                return "Volume mounted at " + c.path;
            else if constexpr (std::is_same_v<T, C::AudioOutput>)
                return "Sound output is " + c.name;
            else if constexpr (std::is_same_v<T, C::USB>)
                return "USB connected: " + c.name + (c.device.serialNumber ? "" : " (any matching model)");
            else if constexpr (std::is_same_v<T, C::Bluetooth>)
                return "Paired Bluetooth connected: " + c.name;
            else if constexpr (std::is_same_v<T, C::CPU>)
                return fmt::format("CPU use {} {}%", bound(c.atLeast), c.percent);
            else if constexpr (std::is_same_v<T, C::NetworkThroughput>)
                return fmt::format("Network {} {} KB/s", bound(c.atLeast), c.kilobytesPerSecond);
            else if constexpr (std::is_same_v<T, C::DiskThroughput>)
                return fmt::format("Disk {} {} KB/s", bound(c.atLeast), c.kilobytesPerSecond);
            else
                return fmt::format("Idle {} {} minutes", bound(c.atLeast), decimal(c.seconds / 60));
        },
        criterion.payload);
}

} // namespace oculant
