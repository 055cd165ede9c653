/*
 * Builds connect and disconnect notices by watching the bluetooth fact group of a simulated root
 * and comparing sets of connected identities. Each registration stores the set it last saw. The
 * watch callback posts to the executor, where `compare` reads the new set, asks a predicate
 * whether to fire and stores the new set. `connect` fires when any identity appears; `disconnect`
 * fires when one given identity leaves. Both need the authorisation to be 3.
 */
#include "OculantServices/Bluetooth/NativeBluetoothNotifications.h"

#include "OculantServices/Bluetooth/NativeBluetoothAuthorization.h"
#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Simulation/SimulatedBluetooth.h"
#include "OculantPlatform/Simulation/SimulatedFactWatch.h"

#include <memory>
#include <set>

namespace oculant::NativeBluetoothNotifications {

namespace {

// The connected paired devices; devices whose address makes no identity are not heard.
std::set<BluetoothDeviceIdentity> connectedDevices(const SimulatedRoot& root) {
    std::set<BluetoothDeviceIdentity> connected;
    if (const auto fact = SimulatedBluetooth::read(root))
        for (const auto& device : fact->devices)
            if (const auto identity = BluetoothDeviceIdentity::from(device.address); identity && device.connected)
                connected.insert(*identity);
    return connected;
}

// One registration: it remembers the connected devices it last saw and tells `handler` when
// `fires(before, now)` says so. The file is heard on the watcher thread and compared on the
// executor's, where the registration lives.
struct Registration {
    using Fires = std::function<bool(const std::set<BluetoothDeviceIdentity>& before,
                                     const std::set<BluetoothDeviceIdentity>& now)>;
    SimulatedRoot root;
    std::function<void()> handler;
    Fires fires;
    std::set<BluetoothDeviceIdentity> seen;
    bool live = true;
    std::unique_ptr<SimulatedFactWatch> watch;

    void compare() {
        auto now = connectedDevices(root);
        // The predicate sees the old set, and the new one replaces it before the handler runs, so
        // each change fires at most once.
        const bool tell = fires(seen, now);
        seen = std::move(now);
        if (tell)
            handler();
    }
};

std::optional<Cancel> registerFor(Executor& executor, const SimulatedRoot& root,
                                  std::function<void()> handler, Registration::Fires fires) {
    if (!root)
        return std::nullopt;
    auto registration = std::make_shared<Registration>();
    registration->root = root;
    registration->handler = std::move(handler);
    registration->fires = std::move(fires);
    // The baseline is taken now, so devices already connected at registration cause no connect
    // notice.
    registration->seen = connectedDevices(root);
    std::weak_ptr<Registration> weak = registration;
    registration->watch = SimulatedFactWatch::start(*root, {SimulatedBluetooth::group}, [weak, queue = &executor] {
        queue->post([weak] {
            // The `live` flag stops compares posted before the cancellation; the weak lock covers
            // a registration already freed.
            if (auto live = weak.lock(); live && live->live)
                live->compare();
        });
    });
    if (!registration->watch)
        return std::nullopt;
    // After the first call the captured pointer is reset, so calling the same cancellation again
    // does nothing.
    return Cancel([registration]() mutable {
        if (!registration)
            return;
        registration->live = false;
        registration->watch.reset();
        registration.reset();
    });
}

} // namespace

std::optional<Cancel> connect(Executor& executor, const SimulatedRoot& root, std::function<void()> handler) {
    if (NativeBluetoothAuthorization::authorization(root) != 3)
        return std::nullopt;
    return registerFor(executor, root, std::move(handler), [](const auto& before, const auto& now) {
        // Fires only when an identity is new. For example, before {A, B} and now {B} does not
        // fire, while before {A} and now {A, C} does.
        for (const auto& device : now)
            if (!before.contains(device))
                return true;
        return false;
    });
}

std::optional<Cancel> disconnect(Executor& executor, const SimulatedRoot& root,
                                 const BluetoothDeviceIdentity& device, std::function<void()> handler) {
    if (NativeBluetoothAuthorization::authorization(root) != 3)
        return std::nullopt;
    const auto fact = SimulatedBluetooth::read(root);
    if (!fact)
        return std::nullopt;
    bool paired = false;
    for (const auto& listed : fact->devices)
        paired = paired || BluetoothDeviceIdentity::from(listed.address) == device;
    if (!paired)
        return std::nullopt;
    return registerFor(executor, root, std::move(handler), [device](const auto& before, const auto& now) {
        return before.contains(device) && !now.contains(device);
    });
}

} // namespace oculant::NativeBluetoothNotifications
