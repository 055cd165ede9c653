#pragma once

#include "OculantServices/WiFi/WiFiAuthorizationSource.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <memory>

namespace oculant {

class Executor;
class SimulatedFactWatch;

// The location authorisation on this system. The simulated Mac's wifi fact holds the location
// services switch and the application's status, and answers a request with the answer it
// holds; a change of that file is the authorisation-change notice, told on the executor's
// thread. Without the file Linux has no location gate: `allowed`. A file that does not decode
// reads as `denied`.
class NativeWiFiAuthorization final : public WiFiAuthorizationSource,
                                      public std::enable_shared_from_this<NativeWiFiAuthorization> {
  public:
    // The authorisation of the simulated Mac `root` (none on a real machine).
    static std::shared_ptr<NativeWiFiAuthorization> create(Executor& executor, SimulatedRoot root);
    ~NativeWiFiAuthorization() override;

    WiFiPermission permission() override;
    void requestAuthorization() override;

    // The permission for the platform's answers: location services on or off, and the
    // application's status (0 not determined, 1 restricted, 2 denied, 3 always, 4 when in use).
    static WiFiPermission permission(bool locationServicesEnabled, std::int64_t status);

  private:
    explicit NativeWiFiAuthorization(SimulatedRoot root);

    SimulatedRoot m_root;

    // The location manager's delegate: hears the fact while this object lives.
    std::unique_ptr<SimulatedFactWatch> m_manager;
};

} // namespace oculant
