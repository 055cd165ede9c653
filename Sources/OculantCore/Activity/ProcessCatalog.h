#pragma once

#include "OculantCore/Triggers/ProcessIdentity.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

class NameCollator;

// One running process.
struct NativeProcess {
    std::int32_t id = 0;
    // The last component of `path` when it is known, else the kernel's short name.
    std::string name;
    // The executable's path; empty when it cannot be read.
    std::string path;
    // The pid with its start time in microseconds since 1970 on this boot's fixed boot time, so a
    // process that reuses the pid is another identity and a stepped wall clock changes nothing.
    ProcessIdentity identity;

    friend bool operator==(const NativeProcess&, const NativeProcess&) = default;
};

// The running processes, as /proc lists them. Keeps nothing between calls.
struct ProcessCatalog {
    // Every process that can be read, in /proc's order; zombies and processes without a short
    // name are left out. Never fails: an unreadable /proc gives an empty list.
    static std::vector<NativeProcess> read();

    // The same over another /proc tree and boot time (tests use fixture trees).
    static std::vector<NativeProcess> read(const std::filesystem::path& procRoot, std::int64_t bootSeconds);

    // One process's entry of a /proc tree; absent for a zombie or one that cannot be read.
    static std::optional<NativeProcess> process(const std::filesystem::path& procRoot, std::int32_t pid,
                                                std::int64_t bootSeconds);

    // The path a /proc/<pid>/exe link gives (RunningProcess::withoutDeletedMark), as UTF-8.
    static std::string executablePath(std::string_view link);

    // The list a process picker shows: by name as a file browser orders names (`order`, the
    // user's locale; digits by value), then by id; entries equal in both keep their order.
    static std::vector<NativeProcess> pickerList(std::vector<NativeProcess> processes, const NameCollator& order);
};

} // namespace oculant
