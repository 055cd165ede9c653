/*
 * Turns errors into ClosedLidFailure values. caught() must run inside a catch block: it rethrows
 * the exception being handled and sorts it by type, so that a cancellation stays a cancellation
 * and everything else becomes a failure carrying the error's sentence.
 */
#include "OculantServices/ClosedLid/ClosedLidFailure.h"

#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantCore/ClosedLid/Service/ClosedLidError.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"
#include "OculantCore/ClosedLid/Service/HelperReplyCode.h"

#include <exception>

namespace oculant {

ClosedLidFailure ClosedLidFailure::cancellation() {
    return {Kind::cancelled, CancellationError().what()};
}

ClosedLidFailure ClosedLidFailure::caught() {
    try {
        // Rethrowing with no exception being handled calls std::terminate, so this is valid only
        // inside a handler.
        throw;
    } catch (const CancellationError& cancelled) {
        return {Kind::cancelled, cancelled.what()};
    } catch (const ClosedLidError& refusal) {
        return failed(refusal.description());
    } catch (const ClosedLidPowerError& power) {
        return failed(power.description());
    } catch (const ClosedLidSessionError& session) {
        return failed(session.description());
    } catch (const std::exception& other) {
        return failed(other.what());
    } catch (...) {
        // A thrown value not derived from std::exception has no sentence of its own, so it gets
        // the invalid-reply text.
        return failed(std::string(helperMessages::invalidReply));
    }
}

} // namespace oculant
