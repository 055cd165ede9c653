/*
 * Turns a process's start, counted in kernel ticks since boot, into microseconds since 1970 on a
 * boot time that stays fixed for the whole boot. bootSeconds(clock) prefers a record file keyed by
 * the boot id and writes btime into it when it is missing or belongs to another boot. Where a
 * record cannot be used, it falls back to btime as read now. The argument-less bootSeconds caches
 * its result under bootMutex, using the directory recordBootTimeIn set, or plain btime when none
 * was set. micros adds the start ticks from RunningProcess::startTime to that boot time.
 */
#include "OculantPlatform/Processes/ProcessStartTime.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Processes/RunningProcess.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string_view>
#include <unistd.h>

namespace oculant::ProcessStartTime {

namespace {

// Trims only trailing line feeds and blanks.
std::string_view trimmedLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    return text;
}

// The boot time in seconds since 1970 ("btime" in /proc/stat).
std::optional<std::int64_t> procBootTime() {
    const auto stat = readBoundedFileQuietly("/proc/stat", 1024 * 1024);
    if (!stat)
        return std::nullopt;
    const std::string_view text = *stat;
    // The leading line feed means the key must start a line, so a btime on the very first line
    // would not be found.
    const auto at = text.find("\nbtime ");
    if (at == std::string_view::npos)
        return std::nullopt;
    // 7 is the length of "\nbtime ". The number runs to the next line feed or to the end of the
    // text.
    const auto start = at + 7;
    const auto end = text.find('\n', start);
    const auto number =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return Decimal::parse<std::int64_t>(number, Decimal::Sign::minus);
}

std::optional<std::string> procBootID() {
    const auto text = readBoundedFileQuietly("/proc/sys/kernel/random/boot_id", 256);
    if (!text)
        return std::nullopt;
    const auto id = trimmedLine(*text);
    if (id.empty())
        return std::nullopt;
    return std::string(id);
}

// "<boot id> <seconds>\n": the seconds when the record belongs to `bootID`.
std::optional<std::int64_t> recorded(const std::filesystem::path& file, std::string_view bootID) {
    // The record counts only when the text before the first blank equals the current boot id. For
    // id "abc", the line "abc 1000\n" gives 1000, while a line from an earlier boot gives nothing.
    const auto text = readBoundedFileQuietly(file, 256);
    if (!text)
        return std::nullopt;
    const std::string_view line = trimmedLine(*text);
    const auto space = line.find(' ');
    if (space == std::string_view::npos || line.substr(0, space) != bootID)
        return std::nullopt;
    return Decimal::parse<std::int64_t>(line.substr(space + 1), Decimal::Sign::minus);
}

// Gives nothing when either the tick count or the boot time is missing.
std::optional<std::int64_t> microsSince(std::int32_t pid, std::optional<std::int64_t> boot) {
    const auto ticks = RunningProcess::startTime(pid);
    if (!ticks || !boot)
        return std::nullopt;
    return microsFromTicks(*ticks, *boot);
}

} // namespace

BootClock BootClock::system(const std::filesystem::path& runtimeDirectory) {
    return BootClock{procBootID, procBootTime, runtimeDirectory / "boot-time"};
}

std::optional<std::int64_t> bootSeconds(const BootClock& clock) {
    const auto bootID = clock.bootID();
    // A boot id holding a blank or line feed could not be read back from the one-line record, so
    // it is never recorded.
    if (!bootID || bootID->find_first_of(" \n") != std::string::npos)
        return clock.btime();
    // A record in a folder others can write to could be forged: such a folder is not used.
    if (!prepareRuntimeDirectory(clock.record.parent_path()))
        return clock.btime();
    if (const auto seconds = recorded(clock.record, *bootID))
        return seconds;
    // Reached with no record, an unreadable one, or one from another boot: btime is read now and
    // recorded.
    const auto now = clock.btime();
    if (!now)
        return now;
    // If the write fails, this call still returns btime, but nothing is recorded for later
    // processes.
    try {
        writeFileAtomically(clock.record, *bootID + " " + std::to_string(*now) + "\n");
    } catch (const FileError&) {
        return now;
    }
    // Two first processes may record at once; whichever record stands is the boot's time.
    return recorded(clock.record, *bootID).value_or(*now);
}

std::optional<std::int64_t> micros(std::int32_t pid, const BootClock& clock) {
    return microsSince(pid, bootSeconds(clock));
}

// Splits ticks into whole seconds and a remainder before scaling, so the ticks are never
// multiplied by a million whole. For example, 250 ticks at 100 per second on boot 1000 give (1000
// + 2) * 1'000'000 + 50 * 1'000'000 / 100 = 1'002'500'000.
std::optional<std::int64_t> microsFromTicks(std::uint64_t ticks, std::int64_t bootSeconds) {
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0)
        return std::nullopt;
    const auto perSecond = static_cast<std::uint64_t>(ticksPerSecond);
    const auto whole = static_cast<std::int64_t>(ticks / perSecond);
    const auto fraction = static_cast<std::int64_t>((ticks % perSecond) * 1'000'000 / perSecond);
    return (bootSeconds + whole) * 1'000'000 + fraction;
}

// Compares the start against CLOCK_BOOTTIME, which also counts from boot, so no boot wall-clock
// time is involved. A stepped wall clock therefore has no effect here, and the result is clamped
// at zero.
std::optional<double> secondsSinceStart(std::int32_t pid) {
    const auto ticks = RunningProcess::startTime(pid);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    timespec now{};
    if (!ticks || ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::nullopt;
    const double started = static_cast<double>(*ticks) / static_cast<double>(ticksPerSecond);
    return std::max(0.0, static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started);
}

namespace {

// Guards both bootRecordDirectory and the cached value in bootSeconds().
std::mutex bootMutex;
std::optional<std::filesystem::path> bootRecordDirectory;

} // namespace

void recordBootTimeIn(std::filesystem::path runtimeDirectory) {
    std::lock_guard lock(bootMutex);
    bootRecordDirectory = std::move(runtimeDirectory);
}

std::optional<std::int64_t> bootSeconds() {
    // Read once per process: a process lives in one boot.
    static std::optional<std::int64_t> boot;
    std::lock_guard lock(bootMutex);
    // The first successful read fixes the result, so a later recordBootTimeIn no longer changes
    // it. A failed read leaves boot empty, so the next call tries again.
    if (!boot)
        boot = bootRecordDirectory ? bootSeconds(BootClock::system(*bootRecordDirectory)) : procBootTime();
    return boot;
}

std::optional<std::int64_t> micros(std::int32_t pid) { return microsSince(pid, bootSeconds()); }

} // namespace oculant::ProcessStartTime
