#pragma once

#include "OculantPlatform/Processes/RunningApplication.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace oculant {

// A running copy of Oculant: a process whose executable is <bundle>/Contents/MacOS/OculantApp in
// a bundle whose Info.json names "com.tarnquill.oculant". The `oculant` tool beside it, or an
// application of another bundle, is not one.
struct OculantApplication {
    OculantApplication() = delete;

    static constexpr std::string_view bundleIdentifier = "com.tarnquill.oculant";
    static constexpr std::string_view executableName = "OculantApp";
    // How the application's line on standard error begins when it cannot start and has no
    // screen to show the alert on (its entry writes the alert's title, ": " and the reason). The
    // tool that started it looks for it.
    static constexpr std::string_view startFailure = "Oculant couldn't start: ";

    // The application's executable inside the bundle at `app` (the folder ending in ".app").
    static std::filesystem::path executable(const std::filesystem::path& app);

    static bool matches(const RunningApplication& application);
    // Every copy this process can see in /proc, of any bundle.
    static std::vector<RunningApplication> running();
};

} // namespace oculant
