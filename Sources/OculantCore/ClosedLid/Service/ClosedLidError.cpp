// The errors of the closed-lid lease rules.
#include "OculantCore/ClosedLid/Service/ClosedLidError.h"

namespace oculant {

HelperReplyCode ClosedLidError::replyCode() const {
    // Each code maps to the reply code of the same name.
    switch (m_code) {
    case Code::unsafe:
        return HelperReplyCode::unsafe;
    case Code::invalidPolicy:
        return HelperReplyCode::invalidPolicy;
    case Code::alreadyActive:
        return HelperReplyCode::alreadyActive;
    case Code::missingLease:
        return HelperReplyCode::missingLease;
    case Code::notLeaseOwner:
        return HelperReplyCode::notLeaseOwner;
    }
    // Reached only for a value outside the enum; it answers as unsafe.
    return HelperReplyCode::unsafe;
}

const char* ClosedLidError::description() const {
    switch (m_code) {
    case Code::unsafe:
        // The unsafe factory always stores a reason. The fallback still gives a sentence if none
        // is present.
        return oculant::description(m_reason.value_or(ClosedLidStopReason::telemetryUnavailable));
    case Code::invalidPolicy:
        // These are the bounds isValid in the governor checks: a floor of 10 to 100 and a limit of
        // 60 to 86400 seconds.
        return "Use a battery floor of 10\u2013100% and a battery time limit of 1 minute to 24 hours.";
    case Code::alreadyActive:
        return "Closed-lid mode already has an active lease.";
    case Code::missingLease:
        return "That closed-lid lease has ended. Enable closed-lid again to continue.";
    case Code::notLeaseOwner:
        return "That closed-lid lease belongs to a different app connection.";
    }
    return "";
}

} // namespace oculant
