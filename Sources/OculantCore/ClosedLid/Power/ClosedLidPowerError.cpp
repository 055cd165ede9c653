// The failures of closed-lid power commands and their readback.
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"

namespace oculant {

namespace {
// Builds the user-facing sentence once, at construction; only commandFailed and sleepFailed show
// the payload, as a signed decimal, e.g. commandFailed(-1) gives "The power-setting operation
// failed (-1)."
std::string describe(ClosedLidPowerError::Code code, std::int32_t payload) {
    using Code = ClosedLidPowerError::Code;
    switch (code) {
    case Code::commandFailed:
        return "The power-setting operation failed (" + std::to_string(payload) + ").";
    case Code::sleepFailed:
        return "macOS couldn't start sleep (" + std::to_string(payload) + ").";
    case Code::requiresRoot:
        return "Closed-lid permission is required for this operation.";
    case Code::commandTimedOut:
        return "The power-setting operation timed out.";
    case Code::permissionUnavailable:
        return "Closed-lid permission isn't available. Set it up again to continue.";
    case Code::readbackMismatch:
        return "macOS didn't confirm the requested power setting.";
    case Code::invalidDeadline:
        return "The power operation has an invalid deadline.";
    case Code::childDidNotExit:
        return "The power-setting process didn't exit after termination.";
    }
    // Reached only for a value outside the declared codes, which leaves the description empty.
    return {};
}
} // namespace

// Codes without a payload store 0, so two such errors compare equal exactly when their codes
// match.
ClosedLidPowerError::ClosedLidPowerError(Code code) : ClosedLidPowerError(code, 0) {}

// The description is stored in the error, so the pointer `what()` returns stays valid for as long
// as the error lives.
ClosedLidPowerError::ClosedLidPowerError(Code code, std::int32_t payload)
    : m_code(code), m_payload(payload), m_description(describe(code, payload)) {}

} // namespace oculant
