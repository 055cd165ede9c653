#include "OculantControl/Agents/AgentPIDs.h"

#include "OculantCore/Processes/ProcessStartTime.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Processes/RunningProcess.h"

#include <charconv>
#include <string>
#include <string_view>
#include <unistd.h>

namespace oculant {

namespace {

// The effective user id from the "Uid:" line of /proc/<pid>/status (real, effective, saved,
// file system); absent for a process that is gone or a zombie.
std::optional<std::uint32_t> processOwner(std::int32_t pid) {
    if (pid <= 0 || !RunningProcess::startTime(pid))
        return std::nullopt;
    std::optional<std::string> status;
    try {
        status = readBoundedFile("/proc/" + std::to_string(pid) + "/status", 64 * 1024);
    } catch (const FileError&) {
        return std::nullopt;
    }
    if (!status)
        return std::nullopt;
    std::string_view text = *status;
    const auto at = text.find("\nUid:");
    if (at == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(at + 5);
    text = text.substr(0, text.find('\n'));
    for (int field = 0; field < 2; ++field) {
        const auto start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(start);
        const auto end = text.find_first_of(" \t");
        const auto number = text.substr(0, end);
        if (field == 1) {
            std::uint32_t uid = 0;
            const auto [ptr, error] = std::from_chars(number.data(), number.data() + number.size(), uid);
            if (error != std::errc() || ptr != number.data() + number.size())
                return std::nullopt;
            return uid;
        }
        text.remove_prefix(number.size());
    }
    return std::nullopt;
}

} // namespace

AgentPIDs AgentPIDs::system() {
    return AgentPIDs{
        [](std::int32_t pid) { return ProcessStartTime::micros(pid); },
        [](std::int32_t pid) { return processOwner(pid); },
        [] { return static_cast<std::uint32_t>(::getuid()); },
    };
}

} // namespace oculant
