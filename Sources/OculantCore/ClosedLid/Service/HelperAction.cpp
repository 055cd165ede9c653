// What a closed-lid request asks the service to do.
#include "OculantCore/ClosedLid/Service/HelperAction.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<HelperAction, 5> helperActionNames{{"status", "enable", "heartbeat", "disable", "sleep"}};
} // namespace

std::string_view rawValue(HelperAction action) {
    return helperActionNames.rawValue(action);
}
std::optional<HelperAction> helperActionFrom(std::string_view raw) {
    return helperActionNames.from(raw);
}

} // namespace oculant
