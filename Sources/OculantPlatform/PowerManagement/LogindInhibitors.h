#pragma once

#include "OculantPlatform/PowerManagement/BusAddresses.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// logind on the system bus: its manager object and the inhibitors it lists.
namespace logind {
inline constexpr const char* destination = "org.freedesktop.login1";
inline constexpr const char* path = "/org/freedesktop/login1";
inline constexpr const char* interface = "org.freedesktop.login1.Manager";
} // namespace logind

// One row of logind's ListInhibitors.
struct LogindInhibitor {
    std::string what; // colon-separated: "idle", "sleep", "shutdown", "handle-lid-switch", ...
    std::string who;
    std::string why;
    std::string mode; // "block" or "delay"
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
    bool operator==(const LogindInhibitor&) const = default;
};

class LogindInhibitors {
  public:
    static constexpr std::size_t maximumRows = 4096;

    // Every inhibitor logind holds, over the system bus of `addresses`; absent when there is no
    // system bus, logind does not answer within the timeout, or its answer does not fit.
    static std::optional<std::vector<LogindInhibitor>>
    list(const BusAddresses& addresses, std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
};

} // namespace oculant
