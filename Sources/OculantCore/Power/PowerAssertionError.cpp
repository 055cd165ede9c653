/*
 * Keeps the system's return code and puts it into the message shown to the user.
 */
#include "OculantCore/Power/PowerAssertionError.h"

namespace oculant {

PowerAssertionError::PowerAssertionError(std::int32_t code)
    : std::runtime_error("macOS couldn't create the keep-awake assertion (" + std::to_string(code) + ")."),
      m_code(code) {}

} // namespace oculant
