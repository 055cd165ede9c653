/*
 * Converts HelperPhase values to their seven wire strings and back through a single table, so both
 * conversions read the same list.
 */
#include "OculantCore/ClosedLid/HelperPhase.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<HelperPhase, 7> table{
    {"starting", "off", "enabling", "on", "disabling", "sleeping", "failed"}};
} // namespace

std::string_view rawValue(HelperPhase phase) {
    return table.rawValue(phase);
}
std::optional<HelperPhase> helperPhaseFrom(std::string_view raw) {
    return table.from(raw);
}

} // namespace oculant
