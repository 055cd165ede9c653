/*
 * Answers every closed-lid request at once: enable fails as not ready, heartbeat asks for a new
 * enable, and disable, sleepNow and refresh succeed, each completion called before returning.
 */
#include "OculantModel/ClosedLid/UnavailableClosedLid.h"

namespace oculant {

void UnavailableClosedLid::enable(const ClosedLidPolicy&, Completion completion) {
    completion(std::string("The helper isn't ready to enable."));
}

void UnavailableClosedLid::heartbeat(Completion completion) {
    completion(std::string("Enable closed-lid again to continue."));
}

void UnavailableClosedLid::disable(Completion completion) { completion(std::nullopt); }
void UnavailableClosedLid::sleepNow(Completion completion) { completion(std::nullopt); }
void UnavailableClosedLid::refresh(Completion completion) { completion(std::nullopt); }

} // namespace oculant
