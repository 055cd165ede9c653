// The codes and messages of closed-lid replies.
#include "OculantCore/ClosedLid/Service/HelperReplyCode.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
// Twelve names, one per HelperReplyCode, giving the strings a reply's `code` holds. HelperReply
// keeps `code` as a plain string, so an unknown name passes reply decoding.
constexpr detail::RawValueTable<HelperReplyCode, 12> helperReplyCodeNames{{
    "protocolMismatch",
    "notReady",
    "invalidRequest",
    "alreadyActive",
    "invalidPolicy",
    "unsafe",
    "missingLease",
    "notLeaseOwner",
    "busy",
    "leaseEnded",
    "powerFailure",
    "superseded",
}};
} // namespace

std::string_view rawValue(HelperReplyCode code) {
    return helperReplyCodeNames.rawValue(code);
}
// Here, an unknown code gives no value.
std::optional<HelperReplyCode> helperReplyCodeFrom(std::string_view raw) {
    return helperReplyCodeNames.from(raw);
}

} // namespace oculant
