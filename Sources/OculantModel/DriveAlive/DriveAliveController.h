#pragma once

#include <functional>
#include <string>
#include <vector>

namespace oculant {

struct DriveAliveSettings;

// Keeps chosen external volumes from spinning down while the machine is kept awake. This build
// writes no pulses yet: configuring it does nothing.
class DriveAliveController {
public:
    virtual ~DriveAliveController() = default;

    virtual void configure(const DriveAliveSettings& settings, bool awake, bool paused);
    virtual void stop();

    bool stopped() const { return m_stopped; }

    // Called with a volume id and its refreshed access grant.
    std::function<void(const std::string& volumeID, const std::vector<unsigned char>& grant)> grantRefreshed;

protected:
    bool m_stopped = false;
};

} // namespace oculant
