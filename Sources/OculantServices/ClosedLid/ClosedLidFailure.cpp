#include "OculantServices/ClosedLid/ClosedLidFailure.h"

#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantCore/ClosedLid/ClosedLidError.h"
#include "OculantCore/ClosedLid/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/ClosedLidSessionError.h"
#include "OculantCore/ClosedLid/HelperReplyCode.h"

#include <exception>

namespace oculant {

ClosedLidFailure ClosedLidFailure::cancellation() {
    return {Kind::cancelled, CancellationError().what()};
}

ClosedLidFailure ClosedLidFailure::caught() {
    try {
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
        return failed(std::string(helperMessages::invalidReply));
    }
}

} // namespace oculant
