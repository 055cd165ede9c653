/*
 * Gives the controller's behaviour with no closed-lid service behind it. Enable fails, heartbeat
 * asks for a fresh enable, and disable, sleepNow and refresh report success. Every completion is
 * called before the method returns.
 */
#include "OculantModel/ClosedLid/ClosedLidController.h"

#include "OculantModel/ClosedLid/HelperClientError.h"

namespace oculant {

// The state directory is ignored; each call gives a fresh controller.
std::unique_ptr<ClosedLidController> ClosedLidController::configured(const std::filesystem::path&) {
    return std::make_unique<ClosedLidController>();
}

void ClosedLidController::enable(const ClosedLidPolicy&, Completion completion) {
    // A busy or leased controller is refused with the rejected error's text instead of the
    // not-ready answer.
    if (m_busy || m_hasLease) {
        completion(std::string(HelperClientError::rejected("Closed-lid is already active or changing.").what()));
        return;
    }
    completion(std::string("The helper isn't ready to enable."));
}

void ClosedLidController::heartbeat(Completion completion) {
    completion(std::string("Enable closed-lid again to continue."));
}

void ClosedLidController::disable(Completion completion) { completion(std::nullopt); }
void ClosedLidController::sleepNow(Completion completion) { completion(std::nullopt); }
void ClosedLidController::refresh(Completion completion) { completion(std::nullopt); }

// Clears the busy, pending and lease flags; the state and lastError are left as they are.
void ClosedLidController::invalidate() {
    m_busy = false;
    m_pendingEnable = false;
    m_hasLease = false;
}

} // namespace oculant
