// The failures around a closed-lid session's files and its owner.
#include "OculantCore/ClosedLid/Session/ClosedLidSessionError.h"

#include "OculantCore/ClosedLid/Service/ClosedLidStopReason.h"

namespace oculant {

// A detail given at construction takes the place of the code's own sentence; otherwise each code
// has one fixed sentence.
const char* ClosedLidSessionError::description() const {
    // The pointer returned points into m_detail, so it stays valid only while this error object
    // lives.
    if (!m_detail.empty())
        return m_detail.c_str();
    switch (m_code) {
    case Code::lockTimeout:
        return "Closed-lid state is busy. Try again.";
    case Code::startTimeUnreadable:
        return "Oculant couldn't read its own start time, so it won't disable sleep.";
    case Code::revertedWhileUnresponsive:
        return "Closed-lid stopped because Oculant stopped responding. Enable it again to continue.";
    case Code::revertedWhileDiskFull:
        // Borrows the wording of the disk-full stop reason, so both say the same thing.
        return oculant::description(ClosedLidStopReason::diskFull);
    case Code::foreignSleepDisabled:
        return "Another app has turned off sleep. Oculant left it alone because it didn't start it.";
    case Code::stateFolderUnusable:
        return "Oculant can't write to its state folder, so closed-lid can't keep track of its session. Check "
               "that the folder can be written, then try again.";
    case Code::diskFull:
        return "The disk is full, so closed-lid can't keep track of its session. Free some space, then try again.";
    }
    // Reached only by a value outside the listed codes, which gets an empty sentence.
    return "";
}

} // namespace oculant
