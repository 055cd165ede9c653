/*
 * Reads the power facts through PowerSources and folds them into a PowerState; state does the
 * folding and can also be called directly with a snapshot.
 */
#include "OculantCore/Power/SystemPower.h"

#include "OculantPlatform/PowerManagement/PowerSources.h"

#include <algorithm>

namespace oculant {

PowerState SystemPower::read(const SimulatedRoot& root) {
    return read(root, PowerFactPaths{});
}

PowerState SystemPower::read(const SimulatedRoot& root, const PowerFactPaths& paths) {
    // A missing Low Power Mode fact counts as off.
    const bool lowPowerMode = PowerSources::lowPowerMode(root, paths).value_or(false);
    return state(PowerSources::copyInfo(root, paths), lowPowerMode);
}

PowerState SystemPower::state(const std::optional<PowerSourcesInfo>& info, bool lowPowerMode) {
    PowerState power;
    power.lowPowerMode = lowPowerMode;
    // Without a snapshot the state is not on battery and has no percentage.
    if (!info)
        return power;
    power.onBattery = info->providingType == std::optional<std::string>(PowerSourcesInfo::batteryPower);
    if (!info->sources.is_array())
        return power;
    // The first internal battery with integer capacities in 32-bit range sets the percentage;
    // later sources are not looked at.
    for (const JSON& source : info->sources) {
        if (!source.is_object())
            continue;
        const auto type = source.find("Type");
        const auto current = source.find("Current Capacity");
        const auto maximum = source.find("Max Capacity");
        if (type == source.end() || !type->is_string() ||
            type->get_ref<const std::string&>() != "InternalBattery")
            continue;
        if (current == source.end() || maximum == source.end() || !current->is_number_integer() ||
            !maximum->is_number_integer())
            continue;
        // Capacities are small counts; anything beyond 64-bit range does not describe a battery.
        if ((current->is_number_unsigned() && current->get<std::uint64_t>() > INT32_MAX) ||
            (maximum->is_number_unsigned() && maximum->get<std::uint64_t>() > INT32_MAX))
            continue;
        const std::int64_t now = current->get<std::int64_t>();
        const std::int64_t full = maximum->get<std::int64_t>();
        if (full < 1 || now < INT32_MIN || now > INT32_MAX || full > INT32_MAX)
            continue;
        // 37 of 50 gives 74; 60 of 50 would give 120, clamped to 100, and a negative charge gives
        // 0.
        power.batteryPercent = static_cast<int>(std::clamp<std::int64_t>(now * 100 / full, 0, 100));
        return power;
    }
    return power;
}

} // namespace oculant
