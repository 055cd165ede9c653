#include "OculantCore/ClosedLid/ClosedLidSessionError.h"

namespace oculant {

const char* ClosedLidSessionError::description() const {
    switch (m_code) {
    case Code::lockTimeout:
        return "Closed-lid state is busy. Try again.";
    case Code::startTimeUnreadable:
        return "Oculant couldn't read its own start time, so it won't disable sleep.";
    case Code::revertedWhileUnresponsive:
        return "Closed-lid stopped because Oculant stopped responding. Enable it again to continue.";
    }
    return "";
}

} // namespace oculant
