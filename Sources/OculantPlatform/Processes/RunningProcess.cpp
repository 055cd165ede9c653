/*
 * Reads small /proc files for a pid, each with a size bound: stat for the start time and state,
 * comm for the name, and status for the owner. The parsing functions take plain text, so they work
 * on any text without /proc. The pid-taking functions only read the file and pass it on. The start
 * time together with the pid is what tells one process from a later one that reuses its pid.
 */
#include "OculantPlatform/Processes/RunningProcess.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/UTF8.h"

#include <string_view>
#include <vector>

namespace oculant {

namespace {

// The default bound for the small /proc files read here; status gets its own larger bound.
constexpr std::size_t procFileLimit = 4096;
// /proc/<pid>/status grows with the process's groups.
constexpr std::size_t statusFileLimit = 64 * 1024;

std::string procPath(std::int32_t pid, std::string_view file) {
    return "/proc/" + std::to_string(pid) + "/" + std::string(file);
}

std::optional<std::string> readProcFile(std::int32_t pid, std::string_view file,
                                        std::size_t limit = procFileLimit) {
    // A pid of zero or below is refused without touching the file system.
    if (pid <= 0)
        return std::nullopt;
    return readBoundedFileQuietly(procPath(pid, file), limit);
}

} // namespace

std::optional<std::uint64_t> RunningProcess::startTimeFromStat(std::string_view stat) {
    // "pid (comm) state ppid ...": the command name may hold blanks and parentheses, so the
    // fields start after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = stat.substr(close + 1);
    std::vector<std::string_view> fields;
    // Only the first 20 fields after the name are split. Field 22 is the 20th of these, so the
    // rest of the line is never scanned.
    while (!rest.empty() && fields.size() < 20) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // fields[0] is field 3 (state); the start time is field 22.
    if (fields.size() < 20)
        return std::nullopt;
    // Z marks a zombie and X or x a dead task. These give nothing, so an exited process stops
    // counting as running even before it is reaped.
    if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x")
        return std::nullopt;
    return Decimal::parse<std::uint64_t>(fields[19]);
}

std::optional<std::uint64_t> RunningProcess::startTime(std::int32_t pid) {
    const auto stat = readProcFile(pid, "stat");
    if (!stat)
        return std::nullopt;
    return startTimeFromStat(*stat);
}

// Compares raw tick counts, so no boot time is needed. A zombie gives no start time and therefore
// counts as not running.
bool RunningProcess::isRunning(std::int32_t pid, std::uint64_t startTime) {
    const auto current = RunningProcess::startTime(pid);
    return current && *current == startTime;
}

std::optional<std::string> RunningProcess::nameFromComm(std::string_view comm) {
    // Strips the kernel's final line feed and any trailing NUL bytes.
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0'))
        comm.remove_suffix(1);
    if (comm.empty())
        return std::nullopt;
    // The kernel cuts names at 15 bytes, possibly inside a character.
    return UTF8::replacingInvalid(comm);
}

std::optional<std::string> RunningProcess::name(std::int32_t pid) {
    const auto comm = readProcFile(pid, "comm");
    if (!comm)
        return std::nullopt;
    return nameFromComm(*comm);
}

std::optional<std::uint32_t> RunningProcess::ownerFromStatus(std::string_view status) {
    // The leading line feed requires Uid: to start a line other than the first.
    const auto at = status.find("\nUid:");
    if (at == std::string_view::npos)
        return std::nullopt;
    // 5 is the length of "\nUid:". The text is then cut to that one line.
    std::string_view text = status.substr(at + 5);
    text = text.substr(0, text.find('\n'));
    // Skips the first number (the real uid) and parses the second. For example,
    // "Uid:\t1000\t1001\t1000\t1000" gives 1001, and fewer than two numbers give nothing.
    for (int field = 0; field < 2; ++field) {
        const auto start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return std::nullopt;
        text.remove_prefix(start);
        const auto number = text.substr(0, text.find_first_of(" \t"));
        if (field == 1)
            return Decimal::parse<std::uint32_t>(number);
        text.remove_prefix(number.size());
    }
    return std::nullopt;
}

std::optional<std::uint32_t> RunningProcess::owner(std::int32_t pid) {
    // The stat check comes first so that a zombie or vanished process gives nothing, before status
    // is ever read.
    if (!startTime(pid))
        return std::nullopt;
    const auto status = readProcFile(pid, "status", statusFileLimit);
    if (!status)
        return std::nullopt;
    return ownerFromStatus(*status);
}

std::string_view RunningProcess::withoutDeletedMark(std::string_view link) {
    constexpr std::string_view mark = " (deleted)";
    // A link that is exactly " (deleted)" is left unchanged, so a non-empty link never becomes
    // empty.
    if (link.size() > mark.size() && link.ends_with(mark))
        link.remove_suffix(mark.size());
    return link;
}

} // namespace oculant
