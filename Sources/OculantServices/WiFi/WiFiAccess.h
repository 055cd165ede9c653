#pragma once

#include "OculantServices/WiFi/WiFiAuthorizationSource.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <functional>
#include <map>
#include <memory>

namespace oculant {

// The application's one model of the Wi-Fi (location) authorisation, shared by the trigger
// monitor and the Wi-Fi condition editor. Main thread only. The source is made on the first
// `refresh()` and lives as long as this model; its change notices refresh the model, which
// tells its observers when the permission changed. (Linux tells no application activation, so
// the source's notices are the only ones besides the refreshes of its users.)
class WiFiAccess : public std::enable_shared_from_this<WiFiAccess> {
  public:
    using MakeSource = std::function<std::shared_ptr<WiFiAuthorizationSource>()>;
    using Cancel = std::function<void()>;

    static std::shared_ptr<WiFiAccess> create(MakeSource makeSource);
    ~WiFiAccess();
    WiFiAccess(const WiFiAccess&) = delete;
    WiFiAccess& operator=(const WiFiAccess&) = delete;

    // The permission the last `refresh()` read.
    WiFiPermission permission() const { return m_permission; }
    // Re-reads the permission (making the source on first use) and calls every observer once
    // when it changed.
    void refresh();
    // Asks the platform once, and only while the permission is not determined.
    void request();
    // Calls `handler` at every change of the permission until the returned cancellation is
    // called. Registering does not refresh.
    Cancel observe(std::function<void()> handler);

    bool requested() const { return m_requested; }

  private:
    explicit WiFiAccess(MakeSource makeSource) : m_makeSource(std::move(makeSource)) {}

    WiFiPermission m_permission = WiFiPermission::notDetermined;
    MakeSource m_makeSource;
    std::shared_ptr<WiFiAuthorizationSource> m_source;
    std::map<UUID, std::function<void()>> m_observers;
    bool m_requested = false;
};

} // namespace oculant
