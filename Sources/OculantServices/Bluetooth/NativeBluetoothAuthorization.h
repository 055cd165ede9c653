#pragma once

#include "OculantServices/Bluetooth/BluetoothAuthorizationSource.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <memory>

namespace oculant {

class Executor;
class SimulatedFactWatch;

// The Bluetooth authorisation on this system: the simulated Mac's bluetooth fact holds the
// authorisation, the radio's state and the user's answer to a request. A change of that file is
// the change notice (Linux tells no application activation, which would otherwise catch a
// decision made elsewhere), told on the executor's thread for as long as this object lives. The
// radio's state is known only while the central manager exists. Without the file: allowed, and
// the radio unsupported (Linux gives no connection notices here). A file that does not decode
// reads as denied.
class NativeBluetoothAuthorization final : public BluetoothAuthorizationSource,
                                           public std::enable_shared_from_this<NativeBluetoothAuthorization> {
  public:
    // The authorisation of the simulated Mac `root` (none on a real machine).
    static std::shared_ptr<NativeBluetoothAuthorization> create(Executor& executor, SimulatedRoot root);
    ~NativeBluetoothAuthorization() override;

    BluetoothStatus status() override;
    void activate() override;
    void createManager() override;
    void deactivate() override;
    bool hasManager() const { return m_manager != nullptr; }

    // The class-wide authorisation (0 to 3).
    static std::int64_t authorization(const SimulatedRoot& root);

  private:
    explicit NativeBluetoothAuthorization(SimulatedRoot root);

    SimulatedRoot m_root;

    // The central manager: it exists or not; its state is the fact's.
    struct Manager {};
    std::unique_ptr<Manager> m_manager;
    std::unique_ptr<SimulatedFactWatch> m_watch;
};

} // namespace oculant
