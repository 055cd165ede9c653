// Where the closed-lid service's state machine stands.
#include "OculantCore/ClosedLid/Service/HelperPhase.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
// Seven names, one per HelperPhase. These are the strings a state's `phase` carries in JSON,
// written by HelperState::toJSON and read back through helperPhaseFrom, so both sides must share
// them.
constexpr detail::RawValueTable<HelperPhase, 7> helperPhaseNames{
    {"starting", "off", "enabling", "on", "disabling", "sleeping", "failed"}};
} // namespace

std::string_view rawValue(HelperPhase phase) {
    return helperPhaseNames.rawValue(phase);
}
// Gives no value for a name outside the table.
std::optional<HelperPhase> helperPhaseFrom(std::string_view raw) {
    return helperPhaseNames.from(raw);
}

} // namespace oculant
