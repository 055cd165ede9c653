/*
 * Answers every closed-lid request at once, by calling the completion before the method returns,
 * and changes no state.
 */
#include "OculantServices/ClosedLid/UnavailableClosedLid.h"

#include "OculantCore/ClosedLid/Service/HelperReplyCode.h"

namespace oculant {

void UnavailableClosedLid::enable(const ClosedLidPolicy&, Completion completion) {
    // Enabling fails with the helper's not-ready text.
    completion(ClosedLidFailure::failed(std::string(helperMessages::notReady)));
}

void UnavailableClosedLid::heartbeat(Completion completion) {
    // A heartbeat fails with the enable-again text, since there is never a lease here to keep
    // alive.
    completion(ClosedLidFailure::failed(std::string(helperMessages::enableAgain)));
}

void UnavailableClosedLid::disable(Completion completion) { completion(std::nullopt); }
void UnavailableClosedLid::sleepNow(Completion completion) { completion(std::nullopt); }
void UnavailableClosedLid::refresh(Completion completion) { completion(std::nullopt); }

} // namespace oculant
