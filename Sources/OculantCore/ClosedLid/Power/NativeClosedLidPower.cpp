// Reads the sleep setting and the closed-lid environment from the system.
#include "OculantCore/ClosedLid/Power/NativeClosedLidPower.h"

#include "OculantCore/Power/SystemPower.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"

namespace oculant {

ClosedLidReadback SystemClosedLidPowerReader::sleepSetting() const {
    const auto setting = ClosedLidFacts::sleepSetting(m_root);
    // An unreadable setting gives an empty readback, so neither confirmedEnabled nor
    // confirmedDisabled holds.
    if (!setting)
        return {};
    return ClosedLidReadback{setting->effective, setting->stored};
}

std::optional<PowerSourcesInfo> SystemClosedLidPowerReader::powerSources() const {
    return PowerSources::copyInfo(m_root);
}

std::optional<bool> SystemClosedLidPowerReader::lowPowerMode() const {
    return PowerSources::lowPowerMode(m_root);
}

std::optional<std::string> SystemClosedLidPowerReader::thermalState() const {
    return ClosedLidFacts::thermalState(m_root);
}

std::optional<bool> SystemClosedLidPowerReader::lidClosed() const {
    return ClosedLidFacts::lidClosed(m_root);
}

std::function<ClosedLidReadback()> SystemClosedLidPowerReader::readback(SimulatedRoot root) {
    // The reader is shared by every copy of the returned function and lives as long as they do;
    // each call reads the system afresh rather than reusing an earlier result.
    return [reader = std::make_shared<const SystemClosedLidPowerReader>(std::move(root))] {
        return NativeClosedLidPower::readback(*reader);
    };
}

std::function<ClosedLidEnvironment()> SystemClosedLidPowerReader::environment(SimulatedRoot root) {
    return [reader = std::make_shared<const SystemClosedLidPowerReader>(std::move(root))] {
        return NativeClosedLidPower::environment(*reader);
    };
}

ClosedLidReadback NativeClosedLidPower::readback(const ClosedLidPowerReading& reader) {
    return reader.sleepSetting();
}

ClosedLidEnvironment NativeClosedLidPower::environment(const ClosedLidPowerReading& reader) {
    ClosedLidEnvironment environment;
    const auto sources = reader.powerSources();
    // A missing sources reading and a missing providing type both leave `type` empty, which falls
    // through to unknown below.
    const auto type = sources ? sources->providingType : std::nullopt;
    if (type == PowerSourcesInfo::acPower)
        environment.powerSource = ClosedLidPowerSource::ac;
    else if (type == PowerSourcesInfo::batteryPower)
        environment.powerSource = ClosedLidPowerSource::battery;
    else
        environment.powerSource = ClosedLidPowerSource::unknown;

    // Unknown Low Power Mode is read as off, both for the battery computation and in the returned
    // environment.
    const bool lowPowerMode = reader.lowPowerMode().value_or(false);
    // The percentage is set only when SystemPower yields one; otherwise the environment keeps its
    // default battery value.
    if (const auto percent = SystemPower::state(sources, lowPowerMode).batteryPercent)
        environment.batteryPercent = *percent;
    environment.lowPowerMode = lowPowerMode;

    const auto thermal = reader.thermalState();
    // An absent thermal name, or one closedLidThermalFrom does not know, ends up as unknown.
    const auto known = thermal ? closedLidThermalFrom(*thermal) : std::nullopt;
    environment.thermal = known.value_or(ClosedLidThermal::unknown);

    // The lid stays optional: absent means it couldn't be read, not that it is open.
    environment.lidClosed = reader.lidClosed();
    return environment;
}

} // namespace oculant
