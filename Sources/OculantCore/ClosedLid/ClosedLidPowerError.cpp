/*
 * Builds the exception's description from its code once, at construction.
 */
#include "OculantCore/ClosedLid/ClosedLidPowerError.h"

namespace oculant {

namespace {
std::string describe(ClosedLidPowerError::Code code) {
    switch (code) {
    case ClosedLidPowerError::Code::childDidNotExit:
        return "The power-setting process didn't exit after termination.";
    }
    // A code outside the enum gives an empty description.
    return {};
}
} // namespace

ClosedLidPowerError::ClosedLidPowerError(Code code) : m_code(code), m_description(describe(code)) {}

} // namespace oculant
