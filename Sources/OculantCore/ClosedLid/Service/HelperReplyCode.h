// The codes and messages of closed-lid replies.
#pragma once

#include <optional>
#include <string_view>

namespace oculant {

// The `code` of a refused closed-lid reply.
enum class HelperReplyCode {
    protocolMismatch, // the request's protocol version is not 1
    notReady,         // enable while the service isn't off with a confirmed reset
    invalidRequest,   // enable without a policy
    alreadyActive,    // enable while a lease is active
    invalidPolicy,    // enable with a policy outside the valid ranges
    unsafe,           // enable refused by the safety rules or an unusable clock
    missingLease,     // the named lease is not the active one
    notLeaseOwner,    // the active lease belongs to another connection
    busy,             // disable or sleep while a power operation finishes
    leaseEnded,       // the lease ended during or after the request
    powerFailure,     // the power command failed
    superseded,       // enable overtaken by a newer power operation
};

std::string_view rawValue(HelperReplyCode code);
std::optional<HelperReplyCode> helperReplyCodeFrom(std::string_view rawValue);

// The service's own reply sentences, for the codes that have a fixed one. The other codes carry
// the description of a ClosedLidError, a stop reason or a power failure. After them, the fixed
// sentences of the service's clients and of the administrator scripts.
namespace helperMessages {
inline constexpr std::string_view protocolMismatch = "Oculant needs a matching update.";
// notReady, when the service has no message of its own.
inline constexpr std::string_view notReady = "The helper isn't ready to enable.";
inline constexpr std::string_view invalidRequest = "A closed-lid safety policy is required.";
inline constexpr std::string_view busy = "The helper is finishing a power operation.";
// leaseEnded, when the named lease is no longer the active, confirmed one after a heartbeat;
// also what a client shows when its lease is gone without a stop reason.
inline constexpr std::string_view leaseEnded = "Closed-lid ended. Enable it again to continue.";
// A client's answer when only a new enable can help: there is no lease to keep alive.
inline constexpr std::string_view enableAgain = "Enable closed-lid again to continue.";
// A client's answer to a reply it cannot use, or to something thrown that is no error.
inline constexpr std::string_view invalidReply = "Closed-lid returned an invalid reply.";
// An administrator command that failed without saying why, or whose end is unknown.
inline constexpr std::string_view administratorCommandFailed = "The administrator command failed.";
} // namespace helperMessages

} // namespace oculant
