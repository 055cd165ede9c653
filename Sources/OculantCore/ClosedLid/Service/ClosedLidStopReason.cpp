// Why closed-lid mode stopped or was refused, with its message.
#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

#include <iterator>

namespace oculant {

namespace {
// The wire spelling of each reason, shared by rawValue and closedLidStopReasonFrom. Adding a
// reason means adding both its name here and its message below, kept in step by the count of 14.
constexpr detail::RawValueTable<ClosedLidStopReason, 14> closedLidStopReasonNames{{
    "disabled",
    "disconnected",
    "noClosedLidHolds",
    "leaseExpired",
    "invalidClock",
    "lowBattery",
    "lowPowerMode",
    "thermal",
    "requiresAC",
    "batteryTimeLimit",
    "telemetryUnavailable",
    "watchdogUnavailable",
    "diskFull",
    "stateFolderUnusable",
}};

// Indexed by the reason's integer value in description, so entry i is the text for the reason
// whose value is i, and this list's order must follow the enumerators.
constexpr const char* messages[] = {
    "Closed-lid mode is off.",
    "Closed-lid stopped because the app disconnected. Enable it again to continue.",
    "Closed-lid stopped because its awake holds ended.",
    "Closed-lid stopped because the app stopped responding. Enable it again to continue.",
    "Closed-lid stopped because its safety clock couldn't be verified.",
    "Closed-lid stopped below the battery floor. Enable it again after charging.",
    "Closed-lid stopped for Low Power Mode.",
    "Closed-lid stopped because the Mac is too hot. Enable it again after it cools.",
    "Closed-lid mode is set to require a power adapter.",
    "Closed-lid stopped at the battery time limit. Enable it again to continue.",
    "Closed-lid stopped because its safety readings are unavailable.",
    "Closed-lid stopped because its crash-recovery watchdog couldn't keep running. Enable it again to continue.",
    "Closed-lid stopped because the disk was full, so Oculant couldn't show it was still running. Enable it "
    "again once there's space.",
    "Closed-lid stopped because Oculant can't write to its state folder. Enable it again once the folder can be "
    "written.",
};
// Holds the message count to the 14 of the names table, so a message added or dropped alone fails
// to compile.
static_assert(std::size(messages) == 14);
} // namespace

std::string_view rawValue(ClosedLidStopReason reason) {
    return closedLidStopReasonNames.rawValue(reason);
}
// Reverses rawValue through the same table; the optional result leaves room for text that names no
// reason.
std::optional<ClosedLidStopReason> closedLidStopReasonFrom(std::string_view raw) {
    return closedLidStopReasonNames.from(raw);
}
// No range check is made here: the cast value indexes messages directly.
const char* description(ClosedLidStopReason reason) {
    return messages[static_cast<std::size_t>(reason)];
}

} // namespace oculant
