/*
 * Turns a cancellation or a closed-lid service failure into a ClosedLidChangeFailure, and turns
 * that back into an exception for callers that use exceptions.
 */
#include "OculantModel/Features/ClosedLidChangeFailure.h"

#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"

#include <stdexcept>

namespace oculant {

ClosedLidChangeFailure ClosedLidChangeFailure::cancelled() {
    return {Kind::cancelled, CancellationError().what()};
}

ClosedLidChangeFailure ClosedLidChangeFailure::helper(const ClosedLidFailure& failure) {
    // A service failure that reports cancellation stays cancelled, so exception() yields
    // CancellationError for it.
    return {failure.cancelled() ? Kind::cancelled : Kind::helper, failure.text()};
}

std::exception_ptr ClosedLidChangeFailure::exception() const {
    if (kind == Kind::cancelled)
        return std::make_exception_ptr(CancellationError());
    // Every other kind becomes runtime_error carrying the user's sentence.
    return std::make_exception_ptr(std::runtime_error(text));
}

} // namespace oculant
