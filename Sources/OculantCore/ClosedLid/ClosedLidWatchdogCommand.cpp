#include "OculantCore/ClosedLid/ClosedLidWatchdogCommand.h"

#include <charconv>
#include <cstdint>
#include <map>

namespace oculant::ClosedLidWatchdogCommand {

namespace {

// An optional sign, then ASCII digits only, within the 32-bit range.
std::optional<std::int32_t> decimalInt32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

std::optional<ClosedLidWatchdogLaunch> parse(const std::vector<std::string>& arguments) {
    if (arguments.size() < 3 || arguments.size() % 2 == 0 || arguments.front() != name)
        return std::nullopt;
    std::map<std::string, std::string> options;
    for (std::size_t i = 1; i + 1 < arguments.size(); i += 2)
        options[arguments[i]] = arguments[i + 1];

    const auto pidText = options.find("--pid");
    const auto marker = options.find("--marker");
    const auto generationText = options.find("--generation");
    if (pidText == options.end() || marker == options.end() || generationText == options.end())
        return std::nullopt;
    const auto pid = decimalInt32(pidText->second);
    if (!pid || *pid <= 0)
        return std::nullopt;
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
