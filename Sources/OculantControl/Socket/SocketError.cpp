/*
 * Builds the exception's message from the context and the error number, and keeps the number for
 * callers.
 */
#include "OculantControl/Socket/SocketError.h"

#include "OculantPlatform/Foundation/Files.h"

namespace oculant {

SocketError::SocketError(std::string_view context, int errorNumber)
    : std::runtime_error(systemErrorText(context, errorNumber)), m_errorNumber(errorNumber) {}

} // namespace oculant
