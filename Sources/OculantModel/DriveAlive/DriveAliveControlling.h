#pragma once

#include <functional>
#include <string>
#include <vector>

namespace oculant {

struct DriveAliveSettings;

// Keeps chosen external volumes from spinning down while the machine is kept awake.
//
// Real implementation: `DriveAliveController` (to come). Stand-in while this system writes no
// pulses: `InactiveDriveAlive`. Fake: `FakeDriveAlive` in tests/support/FakeServices.h.
class DriveAliveControlling {
public:
    virtual ~DriveAliveControlling() = default;

    // Every commit passes the settings, whether holds keep the machine awake and whether
    // automation is paused.
    virtual void configure(const DriveAliveSettings& settings, bool awake, bool paused) = 0;
    virtual void stop() = 0;
    virtual bool stopped() const = 0;

    // Called with a volume id and its refreshed access grant.
    std::function<void(const std::string& volumeID, const std::vector<unsigned char>& grant)> grantRefreshed;
};

} // namespace oculant
