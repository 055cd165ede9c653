/*
 * Only records a stop; configuring does nothing, so `stopped()` is all that changes.
 */
#include "OculantModel/DriveAlive/DriveAliveController.h"

namespace oculant {

void DriveAliveController::configure(const DriveAliveSettings&, bool, bool) {}

void DriveAliveController::stop() { m_stopped = true; }

} // namespace oculant
