#pragma once

#include "OculantServices/Bluetooth/BluetoothSession.h"
#include "OculantPlatform/Foundation/UUID.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <map>
#include <memory>

namespace oculant {

class Executor;

// Hears the connections of all paired devices, and the disconnection of each device that was
// connected at the last read. Main thread only; every `stop()` starts a new generation, and a
// registration's notice reaches `signal` only while the session that made it is started.
class NativeBluetoothSession final : public BluetoothSession,
                                     public std::enable_shared_from_this<NativeBluetoothSession> {
  public:
    using Cancel = std::function<void()>;
    using ReadDevices = std::function<std::optional<std::vector<NativeBluetoothDevice>>()>;
    using Connect = std::function<std::optional<Cancel>(std::function<void()>)>;
    using Disconnect = std::function<std::optional<Cancel>(const BluetoothDeviceIdentity&, std::function<void()>)>;

    static std::shared_ptr<NativeBluetoothSession> create(ReadDevices readDevices, Connect connect,
                                                          Disconnect disconnect);
    // With this system's catalog and notices, its names ordered in the locale of `user`.
    static std::shared_ptr<NativeBluetoothSession> create(Executor& executor, SimulatedRoot root,
                                                          UserEnvironment user);
    ~NativeBluetoothSession() override;

    void start(std::function<void()> signal) override;
    std::optional<std::vector<NativeBluetoothDevice>> read() override;
    void stop() override;

    // The devices with a disconnect registration.
    std::size_t disconnectRegistrations() const { return m_disconnects.size(); }

  private:
    NativeBluetoothSession(ReadDevices readDevices, Connect connect, Disconnect disconnect)
        : m_readDevices(std::move(readDevices)), m_connect(std::move(connect)), m_disconnect(std::move(disconnect)) {}

    ReadDevices m_readDevices;
    Connect m_connect;
    Disconnect m_disconnect;
    std::optional<Cancel> m_cancelConnect;
    std::map<BluetoothDeviceIdentity, Cancel> m_disconnects;
    std::function<void()> m_signal;
    UUID m_generation = UUID::random();
};

} // namespace oculant
