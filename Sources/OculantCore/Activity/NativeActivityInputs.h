#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace oculant {

// The mounted volumes and the host's CPU ticks, read afresh at every call.
struct NativeActivityInputs {
    // Every mount point of this process's mount table (/proc/self/mountinfo), standardized;
    // absent when the table cannot be read.
    static std::optional<std::set<std::string>> mountedVolumes(
        const std::filesystem::path& mountInfo = "/proc/self/mountinfo");
    // Four tick counters in the order user, system, idle, nice, or nothing.
    static std::optional<std::vector<std::uint32_t>> cpuTicks();
};

} // namespace oculant
