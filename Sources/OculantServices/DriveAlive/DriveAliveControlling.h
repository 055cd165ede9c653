#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace oculant {

struct DriveAliveSettings;

// Keeps chosen volumes from spinning down by writing a small file at each one's root.
//
// Real implementation: `DriveAliveController`. Stand-in that writes nothing:
// `UnavailableDriveAlive`. Fake: `FakeDriveAlive` in tests/support/FakeServices.h.
class DriveAliveControlling {
public:
    virtual ~DriveAliveControlling() = default;

    // Every commit passes the settings, whether holds keep the machine awake and whether
    // automation is paused.
    virtual void configure(const DriveAliveSettings& settings, bool awake, bool paused) = 0;
    virtual void stop() = 0;
    virtual bool stopped() const = 0;

    // The status text of each eligible volume that was pulsed, by volume id: "Active", or why
    // its last pulse failed.
    virtual const std::map<std::string, std::string>& statuses() const = 0;

    // Set by the model: called after every change of `statuses`.
    std::function<void()> onChange;

    // Called with a volume id and its refreshed access grant. This system never makes grants,
    // so nothing calls it.
    std::function<void(const std::string& volumeID, const std::vector<unsigned char>& grant)> grantRefreshed;
};

} // namespace oculant
