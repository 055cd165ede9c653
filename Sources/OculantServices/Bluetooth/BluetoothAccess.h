#pragma once

#include "OculantServices/Bluetooth/BluetoothAuthorizationSource.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <functional>
#include <map>
#include <memory>

namespace oculant {

// The application's one model of the Bluetooth status, shared by the trigger monitor and the
// Bluetooth condition editor. Main thread only. The source is made on the first `refresh()`;
// its central manager exists only while someone observes (a refresh with observers activates
// it, the last cancellation drops it). The source's notices refresh the model, which tells its
// observers when the status changed. (Linux tells no application activation, so there is no
// activation registration.)
class BluetoothAccess : public std::enable_shared_from_this<BluetoothAccess> {
  public:
    using MakeSource = std::function<std::shared_ptr<BluetoothAuthorizationSource>()>;
    using Cancel = std::function<void()>;

    static std::shared_ptr<BluetoothAccess> create(MakeSource makeSource);
    ~BluetoothAccess();
    BluetoothAccess(const BluetoothAccess&) = delete;
    BluetoothAccess& operator=(const BluetoothAccess&) = delete;

    BluetoothStatus status() const { return m_status; }
    void refresh();
    // Asks the user once, and only while the status is not determined.
    void request();
    // Calls `handler` at every change of the status until the returned cancellation is called;
    // registering refreshes (which makes the central manager when allowed).
    Cancel observe(std::function<void()> handler);

    bool requested() const { return m_requested; }

  private:
    explicit BluetoothAccess(MakeSource makeSource) : m_makeSource(std::move(makeSource)) {}

    BluetoothStatus m_status = BluetoothStatus::notDetermined;
    MakeSource m_makeSource;
    std::shared_ptr<BluetoothAuthorizationSource> m_source;
    std::map<UUID, std::function<void()>> m_observers;
    bool m_requested = false;
};

} // namespace oculant
