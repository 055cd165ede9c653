#pragma once

#include "OculantCore/ClosedLid/ClosedLidWatchdogLaunch.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// The command line of the tool's watchdog mode:
// "closed-lid-watchdog --pid N --marker /path --generation UUID".
namespace ClosedLidWatchdogCommand {

inline constexpr std::string_view name = "closed-lid-watchdog";

// A launch only when the first argument is the mode's name and the rest are complete
// option/value pairs among which "--pid" is a decimal 32-bit integer above 0, "--marker" an
// absolute path and "--generation" a UUID. Later pairs replace earlier ones; other options are
// ignored. Anything else gives nothing.
std::optional<ClosedLidWatchdogLaunch> parse(const std::vector<std::string>& arguments);

// The seven arguments that `parse` reads back into the same launch.
std::vector<std::string> arguments(const ClosedLidWatchdogLaunch& launch);

} // namespace ClosedLidWatchdogCommand

} // namespace oculant
