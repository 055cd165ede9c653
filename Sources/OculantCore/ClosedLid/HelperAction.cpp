/*
 * Converts HelperAction values to their wire strings and back through one five-entry table, so
 * both conversions read the same list.
 */
#include "OculantCore/ClosedLid/HelperAction.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<HelperAction, 5> table{{"status", "enable", "heartbeat", "disable", "sleep"}};
} // namespace

std::string_view rawValue(HelperAction action) {
    return table.rawValue(action);
}
std::optional<HelperAction> helperActionFrom(std::string_view raw) {
    return table.from(raw);
}

} // namespace oculant
