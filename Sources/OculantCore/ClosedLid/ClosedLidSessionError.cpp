/*
 * Maps each session error code to the user-facing text that description() returns; the disk-full
 * case reuses the stop reason's own text so both read alike.
 */
#include "OculantCore/ClosedLid/ClosedLidSessionError.h"

#include "OculantCore/ClosedLid/ClosedLidStopReason.h"

namespace oculant {

const char* ClosedLidSessionError::description() const {
    switch (m_code) {
    case Code::lockTimeout:
        return "Closed-lid state is busy. Try again.";
    case Code::startTimeUnreadable:
        return "Oculant couldn't read its own start time, so it won't disable sleep.";
    case Code::revertedWhileUnresponsive:
        return "Closed-lid stopped because Oculant stopped responding. Enable it again to continue.";
    case Code::revertedWhileDiskFull:
        return oculant::description(ClosedLidStopReason::diskFull);
    case Code::foreignSleepDisabled:
        return "Another app has turned off sleep. Oculant left it alone because it didn't start it.";
    }
    // A value outside the enum gives an empty string, never a null pointer.
    return "";
}

} // namespace oculant
