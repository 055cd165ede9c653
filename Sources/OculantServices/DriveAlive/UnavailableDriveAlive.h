#pragma once

#include "OculantServices/DriveAlive/DriveAliveControlling.h"

namespace oculant {

// Drive alive that writes no pulses: configuring it does nothing.
class UnavailableDriveAlive final : public DriveAliveControlling {
public:
    void configure(const DriveAliveSettings&, bool, bool) override {}
    void stop() override { m_stopped = true; }
    bool stopped() const override { return m_stopped; }
    const std::map<std::string, std::string>& statuses() const override { return m_statuses; }

private:
    bool m_stopped = false;
    std::map<std::string, std::string> m_statuses;
};

} // namespace oculant
