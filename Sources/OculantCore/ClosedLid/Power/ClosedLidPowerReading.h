// Reads the closed-lid power, thermal and lid environment and the sleep setting.
#pragma once

#include "OculantCore/ClosedLid/Service/ClosedLidEnvironment.h"
#include "OculantCore/ClosedLid/Power/ClosedLidReadback.h"
#include "OculantPlatform/PowerManagement/PowerSources.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <functional>
#include <optional>
#include <string>

namespace oculant {

// The raw readings behind NativeClosedLidPower: the power-management sleep setting
// ("SleepDisabled", live and stored), the power sources, Low Power Mode, the thermal state and
// the lid. Each is absent when it cannot be read.
//
// Real implementation: `SystemClosedLidPowerReader` (the simulated Mac, else Linux). No stand-in:
// a reading this system lacks is absent. Fake: `FakeClosedLidPowerReader` in
// tests/support/FakeClosedLidPowerReader.h.
class ClosedLidPowerReading {
  public:
    virtual ~ClosedLidPowerReading() = default;

    virtual ClosedLidReadback sleepSetting() const = 0;
    virtual std::optional<PowerSourcesInfo> powerSources() const = 0;
    virtual std::optional<bool> lowPowerMode() const = 0;
    // The thermal state's name ("nominal", "fair", ...), as the system gives it.
    virtual std::optional<std::string> thermalState() const = 0;
    virtual std::optional<bool> lidClosed() const = 0;
};

// The readings of this machine. Both sleep values and the thermal state come only from the
// simulated Mac; the lid from it or /proc/acpi/button/lid; power sources and Low Power Mode
// from the power facts (PowerSources).
class SystemClosedLidPowerReader final : public ClosedLidPowerReading {
  public:
    // The readings of the simulated Mac `root` (none on a real machine).
    explicit SystemClosedLidPowerReader(SimulatedRoot root) : m_root(std::move(root)) {}

    // NativeClosedLidPower::readback and ::environment over a reader of `root`, for callers that
    // keep a function (safe to call from any thread).
    static std::function<ClosedLidReadback()> readback(SimulatedRoot root);
    static std::function<ClosedLidEnvironment()> environment(SimulatedRoot root);

    ClosedLidReadback sleepSetting() const override;
    std::optional<PowerSourcesInfo> powerSources() const override;
    std::optional<bool> lowPowerMode() const override;
    std::optional<std::string> thermalState() const override;
    std::optional<bool> lidClosed() const override;

  private:
    SimulatedRoot m_root;
};

} // namespace oculant
