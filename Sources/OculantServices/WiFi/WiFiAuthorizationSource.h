#pragma once

#include "OculantServices/WiFi/WiFiPermission.h"

#include <functional>

namespace oculant {

// The platform's location authorisation, which gates the Wi-Fi network names. Main thread only.
//
// Real implementation: `NativeWiFiAuthorization` (the simulated Mac's wifi fact; Linux has no
// location gate). No stand-in: the real one answers everywhere. Fake: `FakeWiFiAuthorization` in
// tests/support/FakeRadio.h.
class WiFiAuthorizationSource {
  public:
    virtual ~WiFiAuthorizationSource() = default;

    // The current authorisation.
    virtual WiFiPermission permission() = 0;
    // Called on the main thread whenever the platform reports an authorisation change.
    std::function<void()> changed;
    // Asks the platform for authorisation while the application is in use.
    virtual void requestAuthorization() = 0;
};

} // namespace oculant
