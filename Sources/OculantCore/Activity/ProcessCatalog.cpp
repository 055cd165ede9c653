/*
 * Lists running processes by scanning a /proc tree. Each numeric entry is read from its stat, comm
 * and exe files into a NativeProcess whose identity pairs the pid with its start time, and
 * pickerList then sorts the result for display. A failure drops only that entry, never the whole
 * scan.
 */
#include "OculantCore/Activity/ProcessCatalog.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/NameCollator.h"
#include "OculantPlatform/Foundation/UTF8.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Processes/RunningProcess.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace oculant {

namespace {

// Size limit passed to readBoundedFileQuietly for each stat and comm file.
constexpr std::size_t procFileLimit = 4096;

std::optional<std::string> readLink(const std::filesystem::path& link) {
    char buffer[4096];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // A failed read, an empty target, or one that fills the whole buffer and may be cut off gives
    // nothing. readlink adds no terminator, so the string is built from the returned length.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

} // namespace

std::string ProcessCatalog::executablePath(std::string_view link) {
    return UTF8::replacingInvalid(RunningProcess::withoutDeletedMark(link));
}

std::optional<NativeProcess> ProcessCatalog::process(const std::filesystem::path& procRoot, std::int32_t pid,
                                                     std::int64_t bootSeconds) {
    if (pid <= 0)
        return std::nullopt;
    const auto directory = procRoot / std::to_string(pid);
    const auto stat = readBoundedFileQuietly(directory / "stat", procFileLimit);
    if (!stat)
        return std::nullopt;
    const auto ticks = RunningProcess::startTimeFromStat(*stat); // absent for a zombie
    if (!ticks)
        return std::nullopt;
    const auto comm = readBoundedFileQuietly(directory / "comm", procFileLimit);
    const auto shortName = comm ? RunningProcess::nameFromComm(*comm) : std::nullopt;
    if (!shortName)
        return std::nullopt;
    const auto micros = ProcessStartTime::microsFromTicks(*ticks, bootSeconds);
    // An unconvertible tick count or a start before 1970 drops the process, since the identity
    // stores unsigned microseconds.
    if (!micros || *micros < 0)
        return std::nullopt;

    NativeProcess process;
    process.id = pid;
    // An unreadable exe link leaves path empty. The name then falls back to the comm short name,
    // as it also does for a path that is not absolute or whose last component is empty.
    if (const auto link = readLink(directory / "exe"))
        process.path = executablePath(*link);
    if (!process.path.empty() && process.path.front() == '/')
        process.name = std::filesystem::path(process.path).filename().string();
    if (process.name.empty())
        process.name = *shortName;
    process.identity = ProcessIdentity{pid, static_cast<std::uint64_t>(*micros)};
    return process;
}

std::vector<NativeProcess> ProcessCatalog::read(const std::filesystem::path& procRoot, std::int64_t bootSeconds) {
    std::vector<NativeProcess> processes;
    // A root that cannot be opened gives an empty list instead of an error.
    DIR* directory = ::opendir(procRoot.c_str());
    if (!directory)
        return processes;
    while (const dirent* entry = ::readdir(directory)) {
        // Non-numeric entries such as self are skipped. A pid that vanishes or becomes a zombie
        // between readdir and the reads simply drops out.
        const auto pid = Decimal::parse<std::int32_t>(entry->d_name);
        if (!pid)
            continue;
        if (auto process = ProcessCatalog::process(procRoot, *pid, bootSeconds))
            processes.push_back(std::move(*process));
    }
    ::closedir(directory);
    return processes;
}

std::vector<NativeProcess> ProcessCatalog::read() {
    const auto boot = ProcessStartTime::bootSeconds();
    if (!boot)
        return {};
    return read("/proc", *boot);
}

std::vector<NativeProcess> ProcessCatalog::pickerList(std::vector<NativeProcess> processes,
                                                      const NameCollator& collator) {
    std::stable_sort(processes.begin(), processes.end(), [&](const NativeProcess& a, const NativeProcess& b) {
        if (collator.less(a.name, b.name))
            return true;
        if (collator.less(b.name, a.name))
            return false;
        return a.id < b.id;
    });
    return processes;
}

} // namespace oculant
