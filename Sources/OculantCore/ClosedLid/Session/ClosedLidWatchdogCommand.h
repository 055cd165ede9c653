// The crash-recovery watchdog command: its command line and its run as a process.
#pragma once

#include "OculantCore/ClosedLid/Session/ClosedLidWatchdogLaunch.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// The command line of the tool's watchdog mode:
// "closed-lid-watchdog --pid N --marker /path --generation UUID [--marker-poll-ms N]
// [--heartbeat-timeout-ms N]".
namespace ClosedLidWatchdogCommand {

inline constexpr std::string_view name = "closed-lid-watchdog";

// How often the watchdog looks at the marker, in seconds, unless its launch says otherwise.
inline constexpr double markerPollInterval = 10;

// How long the watchdog waits at a time for the end of an owner's command that may still turn
// sleep off, in seconds, before it turns sleep on again and waits once more.
inline constexpr double commandWaitLimit = 30;
// How long it waits instead when the owner ended before naming that command's process: longer
// than the command is given (its deadline, the stop that follows it, and its confirmation).
inline constexpr double unnamedCommandWait = 10;

// A launch only when the first argument is the mode's name and the rest are complete
// option/value pairs among which "--pid" is a decimal 32-bit integer above 0, "--marker" an
// absolute path and "--generation" a UUID. Later pairs replace earlier ones; other options are
// ignored. Anything else gives nothing. "--marker-poll-ms" and "--heartbeat-timeout-ms", whole
// milliseconds from 1 on, are the launch's marker poll and heartbeat timeout; any other value of
// either is ignored, so the watchdog still runs, at its usual timing.
std::optional<ClosedLidWatchdogLaunch> parse(const std::vector<std::string>& arguments);

// The arguments that `parse` reads back into the same launch: seven, and two more for each of a
// marker poll and a heartbeat timeout.
std::vector<std::string> arguments(const ClosedLidWatchdogLaunch& launch);

// Whether the watchdog may act on `marker`, a path it was given on its command line: absolute and
// normalised (no empty, "." or ".." parts), named "closed-lid-session.json", and a regular file
// (not a link) owned by this user. The watchdog creates, locks and deletes files beside it.
bool acceptsMarker(const std::filesystem::path& marker);

// The watchdog process: reads the marker (it must be this launch's session: generation, pid and a
// start time above 0), watches the owner's exit, its heartbeat (120 s on the suspending clock, or
// the launch's heartbeat timeout) and the marker (every `markerPollInterval`, or at the launch's
// marker poll), and turns sleep back on through the sudo rule on an exit or a stall; while the
// marker names a command of the owner that may still turn sleep off, it waits for that command's
// end (`commandWaitLimit` at a time, `unnamedCommandWait` when the process is not named) and
// turns sleep on again before it removes the marker. Returns the process's exit status: 1 when
// the revert was abandoned, else 0 (also at once, touching nothing, for a marker path it does not
// accept or a marker of another session). sudo, pmset and the sleep setting are the simulated
// Mac's when `root` names one.
std::int32_t run(const ClosedLidWatchdogLaunch& launch, const SimulatedRoot& root);

} // namespace ClosedLidWatchdogCommand

} // namespace oculant
