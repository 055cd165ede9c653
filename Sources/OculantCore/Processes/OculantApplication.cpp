/*
 * Finds running copies of the application by walking /proc. `running` keeps entries whose names
 * parse as positive pids, screens each by its exe link's file name, and only then asks
 * RunningApplication for the full record. `matches` then requires both the exact executable name
 * and the bundle identifier.
 */
#include "OculantCore/Processes/OculantApplication.h"

#include <charconv>
#include <system_error>

namespace oculant {

std::filesystem::path OculantApplication::executable(const std::filesystem::path& app) {
    return app / "Contents" / "MacOS" / executableName;
}

bool OculantApplication::matches(const RunningApplication& application) {
    return application.executable.filename() == executableName &&
           application.bundleIdentifier == bundleIdentifier;
}

std::vector<RunningApplication> OculantApplication::running() {
    std::vector<RunningApplication> found;
    std::error_code error;
    // An error opening or advancing the directory ends the walk, returning whatever was found so
    // far.
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::int32_t pid = 0;
        // The whole name must parse, so "self" or "12a" is skipped.
        const auto [last, status] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (status != std::errc() || last != name.data() + name.size() || pid <= 0)
            continue;
        // Only a process of this name can be a copy; reading its bundle is left for those.
        std::error_code linkError;
        const auto link = std::filesystem::read_symlink(entry->path() / "exe", linkError);
        // rfind at position 0 is a prefix test, so a link name with text after OculantApp passes
        // here; `matches` later demands the exact name.
        if (linkError || link.filename().string().rfind(executableName, 0) != 0)
            continue;
        if (auto application = RunningApplication::withProcessIdentifier(pid); application && matches(*application))
            found.push_back(std::move(*application));
    }
    return found;
}

} // namespace oculant
