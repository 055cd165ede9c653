/*
 * Reads mount points from a mountinfo table and CPU ticks from the platform counters, then filters
 * each into the form callers expect.
 */
#include "OculantCore/Activity/NativeActivityInputs.h"

#include "OculantCore/Triggers/TriggerInputs.h"
#include "OculantPlatform/Activity/ActivityCounters.h"
#include "OculantPlatform/Foundation/MountInfo.h"

namespace oculant {

std::optional<std::set<std::string>> NativeActivityInputs::mountedVolumes(const std::filesystem::path& mountInfo) {
    const auto entries = MountInfo::read(mountInfo);
    if (!entries)
        return std::nullopt;
    std::set<std::string> paths;
    // Only mount points starting with '/' are kept, each passed through standardizedVolumePath;
    // the set drops duplicates.
    for (const auto& entry : *entries)
        if (!entry.mountPoint.empty() && entry.mountPoint.front() == '/')
            paths.insert(standardizedVolumePath(entry.mountPoint));
    return paths;
}

std::optional<std::vector<std::uint32_t>> NativeActivityInputs::cpuTicks() {
    auto ticks = ActivityCounters::cpuTicks();
    // Any count other than four is treated as unreadable.
    if (!ticks || ticks->size() != 4)
        return std::nullopt;
    return ticks;
}

} // namespace oculant
