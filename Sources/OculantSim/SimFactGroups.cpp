#include "OculantSim/SimFactGroups.h"

#include "OculantPlatform/Simulation/SimulatedPower.h"

namespace oculant::sim {

namespace {

template <typename Fact> FactGroup group() {
    return FactGroup{
        Fact::group,
        [] { return Fact{}.toJSON(); },
        [](const JSON& value) { (void)Fact::fromJSON(value); },
    };
}

} // namespace

const std::vector<FactGroup>& factGroups() {
    // Defaults: on AC power without a battery, Low Power Mode off.
    static const std::vector<FactGroup> groups{
        group<SimulatedPowerSource>(),
        group<SimulatedLowPowerMode>(),
    };
    return groups;
}

} // namespace oculant::sim
