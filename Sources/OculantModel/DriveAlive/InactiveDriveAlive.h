#pragma once

#include "OculantModel/DriveAlive/DriveAliveControlling.h"

namespace oculant {

// Drive alive while this system writes no pulses: configuring it does nothing.
class InactiveDriveAlive final : public DriveAliveControlling {
public:
    void configure(const DriveAliveSettings&, bool, bool) override {}
    void stop() override { m_stopped = true; }
    bool stopped() const override { return m_stopped; }

private:
    bool m_stopped = false;
};

} // namespace oculant
