#pragma once

#include "OculantPlatform/PowerManagement/ChangeNoticeSource.h"

#include <string_view>

namespace oculant {

// The kernel's uevents for the power_supply subsystem (a charger plugged in or out, a battery's
// status or charge), heard on a NETLINK_KOBJECT_UEVENT socket. Only messages the kernel itself
// sent count; their content is never trusted beyond the subsystem's name, since a notice only
// asks for a fresh reading of /sys/class/power_supply.
class PowerSupplyEvents final : public ChangeNoticeSource {
  public:
    PowerSupplyEvents();
    ~PowerSupplyEvents() override;
    PowerSupplyEvents(const PowerSupplyEvents&) = delete;
    PowerSupplyEvents& operator=(const PowerSupplyEvents&) = delete;

    int descriptor() const override { return m_socket; }
    bool drain() override;

    // Whether one kernel uevent message ("action@devpath" followed by NUL-separated "KEY=value"
    // fields) comes from the power_supply subsystem.
    static bool concernsPowerSupply(std::string_view message);

  private:
    int m_socket = -1;
};

} // namespace oculant
