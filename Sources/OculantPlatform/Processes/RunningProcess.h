#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// What /proc says about a process. A pid alone does not name a process for long: pids are
// reused, so a process is identified by its pid together with its start time.
class RunningProcess {
  public:
    // The process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat);
    // absent when there is no such process, or it has exited and waits to be reaped.
    static std::optional<std::uint64_t> startTime(std::int32_t pid);

    // True while the process that started at `startTime` still runs under `pid`.
    static bool isRunning(std::int32_t pid, std::uint64_t startTime);

    // The process's command name (/proc/<pid>/comm, at most 15 bytes) as UTF-8 text, anything
    // that is not UTF-8 (such as a character cut at the 15th byte) replaced by U+FFFD; absent
    // when unknown or empty.
    static std::optional<std::string> name(std::int32_t pid);

    // The text of /proc/<pid>/comm as `name` gives it: without the final line feed, anything
    // that is not UTF-8 replaced; absent when empty.
    static std::optional<std::string> nameFromComm(std::string_view comm);

    // The process's effective user id (/proc/<pid>/status); absent for a process that is gone
    // or a zombie.
    static std::optional<std::uint32_t> owner(std::int32_t pid);

    // The path a /proc/<pid>/exe link gives, without the " (deleted)" the kernel appends once the
    // program's file was replaced (an upgrade installs a new file while the old one runs).
    static std::string_view withoutDeletedMark(std::string_view link);

    // Parses the text of /proc/<pid>/stat: the start time, or absent for a malformed text or a
    // process that is a zombie or dead.
    static std::optional<std::uint64_t> startTimeFromStat(std::string_view stat);

    // Parses the text of /proc/<pid>/status: the effective user id, the second number of the
    // "Uid:" line (real, effective, saved, file system); absent when there is none.
    static std::optional<std::uint32_t> ownerFromStatus(std::string_view status);
};

} // namespace oculant
