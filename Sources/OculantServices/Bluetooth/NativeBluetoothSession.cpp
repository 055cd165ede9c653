/*
 * Implements BluetoothSession over three injected functions: a device reader, a connect
 * registration and a per-device disconnect registration. The second `create` wires these to
 * BluetoothCatalog and NativeBluetoothNotifications. `start` makes one connect registration and
 * then calls `read`, which keeps one disconnect registration per connected device. Every `stop`
 * renews a UUID generation that the wrapped signal checks, so notices from an earlier start are
 * dropped.
 */
#include "OculantServices/Bluetooth/NativeBluetoothSession.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Bluetooth/BluetoothCatalog.h"
#include "OculantServices/Bluetooth/NativeBluetoothNotifications.h"

#include <set>

namespace oculant {

std::shared_ptr<NativeBluetoothSession> NativeBluetoothSession::create(ReadDevices readDevices, Connect connect,
                                                                       Disconnect disconnect) {
    return std::shared_ptr<NativeBluetoothSession>(
        new NativeBluetoothSession(std::move(readDevices), std::move(connect), std::move(disconnect)));
}

std::shared_ptr<NativeBluetoothSession> NativeBluetoothSession::create(Executor& executor,
                                                                       SimulatedRoot root, UserEnvironment user) {
    Executor* main = &executor;
    return create([root, user = std::move(user)] { return BluetoothCatalog::read(root, user); },
                  [main, root](std::function<void()> handler) {
                      return NativeBluetoothNotifications::connect(*main, root, std::move(handler));
                  },
                  [main, root](const BluetoothDeviceIdentity& device, std::function<void()> handler) {
                      return NativeBluetoothNotifications::disconnect(*main, root, device,
                                                                      std::move(handler));
                  });
}

NativeBluetoothSession::~NativeBluetoothSession() { stop(); }

void NativeBluetoothSession::start(std::function<void()> signal) {
    // Restarting first removes any earlier registrations and renews the generation that the new
    // signal captures.
    stop();
    const UUID generation = m_generation;
    std::weak_ptr<NativeBluetoothSession> weak = weak_from_this();
    m_signal = [weak, generation, signal = std::move(signal)] {
        auto session = weak.lock();
        if (session && session->m_cancelConnect && session->m_generation == generation)
            signal();
    };
    m_cancelConnect = m_connect(m_signal);
    // A start counts only if the connect registration and a first read both succeed. Otherwise
    // everything is undone and InputError is thrown.
    if (m_cancelConnect && read())
        return;
    stop();
    throw InputError("Bluetooth device monitoring isn't available. Check access and try again.");
}

std::optional<std::vector<NativeBluetoothDevice>> NativeBluetoothSession::read() {
    if (!m_cancelConnect || !m_signal)
        return std::nullopt;
    auto devices = m_readDevices();
    if (!devices)
        return std::nullopt;
    const std::set<BluetoothDeviceIdentity> connected = connectedIdentities(*devices);
    // For example, if A and B have disconnect registrations and only B is still connected, A's
    // registration is cancelled and erased.
    for (auto it = m_disconnects.begin(); it != m_disconnects.end();) {
        if (connected.contains(it->first)) {
            ++it;
            continue;
        }
        auto cancel = std::move(it->second);
        it = m_disconnects.erase(it);
        if (cancel)
            cancel();
    }
    for (const auto& identity : connected) {
        if (m_disconnects.contains(identity))
            continue;
        auto cancel = m_disconnect(identity, m_signal);
        // When one disconnect registration fails, the whole read gives nothing; registrations
        // already made stay in place.
        if (!cancel)
            return std::nullopt;
        m_disconnects.emplace(identity, std::move(*cancel));
    }
    return devices;
}

void NativeBluetoothSession::stop() {
    // A new generation makes every copy of the previous m_signal ignore later calls.
    m_generation = UUID::random();
    m_signal = nullptr;
    if (auto cancel = std::move(m_cancelConnect)) {
        m_cancelConnect.reset();
        if (*cancel)
            (*cancel)();
    }
    auto disconnects = std::move(m_disconnects);
    m_disconnects.clear();
    for (auto& [identity, cancel] : disconnects)
        if (cancel)
            cancel();
}

} // namespace oculant
