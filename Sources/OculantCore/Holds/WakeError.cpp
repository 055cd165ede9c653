/*
 * Maps each WakeError code to its wire name and its user message through one table, which the
 * code-to-text lookups index by the code's value and the reverse lookup scans.
 */
#include "OculantCore/Holds/WakeError.h"

#include <array>

namespace oculant {

namespace {
struct ErrorRow {
    WakeError::Code code;
    std::string_view raw;
    const char* description; // NUL-terminated for what()
};
// Rows must stay in the enum's declaration order, because rawValue and description index this
// array by the code's integer value; a moved row would give another code's text. Eight rows cover
// indices 0 to 7.
constexpr std::array<ErrorRow, 8> wakeErrorNames{{
    {WakeError::Code::automationPaused, "automationPaused", "Automation is paused. Choose Resume automation in Oculant."},
    {WakeError::Code::holdNotFound, "holdNotFound", "That hold has ended or doesn't exist."},
    {WakeError::Code::notRenewable, "notRenewable", "Only agent leases and command holds can be renewed."},
    {WakeError::Code::lowPowerMode, "lowPowerMode", "Stopped: Low Power Mode. Use an explicit override to continue."},
    {WakeError::Code::lowBattery, "lowBattery", "Stopped: battery is below the configured floor."},
    {WakeError::Code::invalidDuration, "invalidDuration", "Duration must be a positive, finite amount of time."},
    {WakeError::Code::notTimed, "notTimed", "An indefinite hold can't be extended."},
    {WakeError::Code::labelTooLong, "labelTooLong",
     "The label's first character is longer than 8 KiB, so nothing of it could be kept. Use a shorter label."},
}};
} // namespace

std::string_view WakeError::rawValue(Code code) { return wakeErrorNames[static_cast<size_t>(code)].raw; }
// what() returns this view's data(), which works only because every description is a string
// literal: NUL-terminated and alive for the whole program.
std::string_view WakeError::description(Code code) { return wakeErrorNames[static_cast<size_t>(code)].description; }

// A linear scan over the eight rows; an unknown name such as "expired" gives nullopt rather than
// an exception.
std::optional<WakeError::Code> WakeError::from(std::string_view raw) {
    for (const auto& row : wakeErrorNames)
        if (row.raw == raw)
            return row.code;
    return std::nullopt;
}

} // namespace oculant
