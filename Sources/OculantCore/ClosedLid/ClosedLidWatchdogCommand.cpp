/*
 * Turns a watchdog launch into its command-line arguments and back: arguments() writes the mode's
 * name and three option pairs, and parse() collects pairs into a map, then checks each required
 * value before building the launch.
 */
#include "OculantCore/ClosedLid/ClosedLidWatchdogCommand.h"

#include "OculantPlatform/Foundation/Decimal.h"

#include <cstdint>
#include <map>

namespace oculant::ClosedLidWatchdogCommand {

std::optional<ClosedLidWatchdogLaunch> parse(const std::vector<std::string>& arguments) {
    // The name plus whole pairs always makes an odd count; three is the shortest accepted, though
    // the missing-option checks below still refuse it.
    if (arguments.size() < 3 || arguments.size() % 2 == 0 || arguments.front() != name)
        return std::nullopt;
    std::map<std::string, std::string> options;
    // Map assignment lets a repeated option's later value win.
    for (std::size_t i = 1; i + 1 < arguments.size(); i += 2)
        options[arguments[i]] = arguments[i + 1];

    const auto pidText = options.find("--pid");
    const auto marker = options.find("--marker");
    const auto generationText = options.find("--generation");
    if (pidText == options.end() || marker == options.end() || generationText == options.end())
        return std::nullopt;
    // A signed number gets through here; a negative or zero pid is refused just below.
    const auto pid = Decimal::parse<std::int32_t>(pidText->second, Decimal::Sign::plusOrMinus);
    if (!pid || *pid <= 0)
        return std::nullopt;
    // Only a leading slash is checked; nothing is looked at on disk.
    if (marker->second.empty() || marker->second.front() != '/')
        return std::nullopt;
    const auto generation = UUID::parse(generationText->second);
    if (!generation)
        return std::nullopt;
    return ClosedLidWatchdogLaunch{*pid, marker->second, *generation};
}

std::vector<std::string> arguments(const ClosedLidWatchdogLaunch& launch) {
    return {std::string(name), "--pid",        std::to_string(launch.pid), "--marker",
            launch.marker.string(), "--generation", launch.generation.string()};
}

} // namespace oculant::ClosedLidWatchdogCommand
