#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace oculant {

// When a process started, in microseconds since 1970. Together with the pid it names one run
// of a program even after the pid is reused.
//
// The kernel gives a process's start in ticks since boot; the boot's wall-clock time ("btime" in
// /proc/stat) moves whenever the wall clock is stepped. Start times are compared across
// processes (the closed-lid marker against the watchdog's reading, agent run records, saved
// process conditions), so the boot time is fixed once per boot for every process: the first
// process that needs it records it in "boot-time" in the runtime directory, keyed by the boot
// id, and every later process of that boot reads it from there.
namespace ProcessStartTime {

// Absent when there is no such process, it cannot be read, or it is a zombie.
std::optional<std::int64_t> micros(std::int32_t pid);

// Where the boot time comes from. `system` reads the running system and keeps the record in
// `runtimeDirectory` (see RuntimeDirectory.h); tests replace the parts.
struct BootClock {
    std::function<std::optional<std::string>()> bootID; // /proc/sys/kernel/random/boot_id
    std::function<std::optional<std::int64_t>()> btime; // seconds since 1970, /proc/stat
    std::filesystem::path record;                       // the boot-time record file

    static BootClock system(const std::filesystem::path& runtimeDirectory);
};

// The runtime directory whose boot-time record `micros(pid)` uses. A program's main sets it once,
// before it starts any thread (the runtime directory of its simulated Mac, if any); a process
// that never sets it (a test program) takes btime as it reads at the first use and records
// nothing.
void recordBootTimeIn(std::filesystem::path runtimeDirectory);

// The boot's time in whole seconds since 1970 as recorded for this boot, recording btime first
// when the record is missing, unreadable or from another boot. Without a usable record (no boot
// id, a runtime directory that is not safely ours) it is btime as it reads now.
std::optional<std::int64_t> bootSeconds(const BootClock& clock);

// `micros(pid)` on the boot time of `clock`, not cached.
std::optional<std::int64_t> micros(std::int32_t pid, const BootClock& clock);

// This boot's time as `micros(pid)` uses it: `bootSeconds(BootClock::system(directory))` with
// the directory `recordBootTimeIn` was given, read once per process.
std::optional<std::int64_t> bootSeconds();

// How long ago the process started, in seconds on the boot clock (to the kernel's tick);
// absent when it cannot be read.
std::optional<double> secondsSinceStart(std::int32_t pid);

// A start time in clock ticks since boot (field 22 of /proc/<pid>/stat) as microseconds since
// 1970, on the boot time `bootSeconds`.
std::optional<std::int64_t> microsFromTicks(std::uint64_t ticks, std::int64_t bootSeconds);

} // namespace ProcessStartTime

} // namespace oculant
