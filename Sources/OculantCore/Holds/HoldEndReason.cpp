/*
 * Maps each end reason to its stored raw name and its display title through one table. Looking up
 * by reason indexes the table with the enumerator's value, so the rows must stay in the enum's
 * declaration order. Looking up by raw name scans the rows.
 */
#include "OculantCore/Holds/HoldEndReason.h"

namespace oculant {

namespace {
struct EndReasonRow {
    HoldEndReason reason;
    std::string_view raw;
    std::string_view title;
};
constexpr std::array<EndReasonRow, 14> holdEndReasonNames{{
    {HoldEndReason::stopped, "stopped", "Stopped"},
    {HoldEndReason::expired, "expired", "Timer ended"},
    {HoldEndReason::lowBattery, "lowBattery", "Battery guard"},
    {HoldEndReason::lowPowerMode, "lowPowerMode", "Low Power Mode"},
    {HoldEndReason::conditionEnded, "conditionEnded", "Conditions ended"},
    {HoldEndReason::reconfigured, "reconfigured", "Trigger changed or paused"},
    {HoldEndReason::sleep, "sleep", "Mac went to sleep"},
    {HoldEndReason::userSwitch, "userSwitch", "Switched users"},
    {HoldEndReason::quit, "quit", "Quit"},
    {HoldEndReason::update, "update", "App update"},
    {HoldEndReason::packageRemoval, "packageRemoval", "Prepared for removal"},
    {HoldEndReason::helperFailure, "helperFailure", "Closed-lid start failed"},
    {HoldEndReason::interrupted, "interrupted", "Interrupted, last checkpoint"},
    {HoldEndReason::recordingDisabled, "recordingDisabled", "History recording turned off"},
}};
} // namespace

// Row i must hold the enumerator whose value is i; for example, expired (value 1) sits in the
// second row.
std::string_view rawValue(HoldEndReason reason) { return holdEndReasonNames[static_cast<size_t>(reason)].raw; }
std::string_view title(HoldEndReason reason) { return holdEndReasonNames[static_cast<size_t>(reason)].title; }

// A linear scan of 14 rows. The comparison is case-sensitive, so the title "Stopped" gives
// nothing, while the raw name "stopped" matches.
std::optional<HoldEndReason> holdEndReasonFrom(std::string_view raw) {
    for (const auto& row : holdEndReasonNames)
        if (row.raw == raw)
            return row.reason;
    return std::nullopt;
}

} // namespace oculant
