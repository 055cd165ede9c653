#include "OculantPlatform/Processes/ProcessStartTime.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Processes/RunningProcess.h"

#include <string_view>
#include <unistd.h>

namespace oculant::ProcessStartTime {

namespace {

// The boot time in seconds since 1970 ("btime" in /proc/stat).
std::optional<std::int64_t> bootTime() {
    const auto stat = readBoundedFileQuietly("/proc/stat", 1024 * 1024);
    if (!stat)
        return std::nullopt;
    const std::string_view text = *stat;
    const auto at = text.find("\nbtime ");
    if (at == std::string_view::npos)
        return std::nullopt;
    const auto start = at + 7;
    const auto end = text.find('\n', start);
    const auto number = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return Decimal::parse<std::int64_t>(number, Decimal::Sign::minus);
}

} // namespace

std::optional<std::int64_t> micros(std::int32_t pid) {
    const auto ticks = RunningProcess::startTime(pid);
    const auto boot = bootTime();
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!ticks || !boot || ticksPerSecond <= 0)
        return std::nullopt;
    const auto perSecond = static_cast<std::uint64_t>(ticksPerSecond);
    const auto whole = static_cast<std::int64_t>(*ticks / perSecond);
    const auto fraction = static_cast<std::int64_t>((*ticks % perSecond) * 1'000'000 / perSecond);
    return (*boot + whole) * 1'000'000 + fraction;
}

} // namespace oculant::ProcessStartTime
