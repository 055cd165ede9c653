/*
 * Reads the Bluetooth authorisation and the radio state from the bluetooth fact of a simulated
 * root. It keeps a placeholder central manager, and whether that manager exists decides whether
 * the state is read at all. `create` starts a fact watch tied to the new object, so changes to
 * that fact group are reported on the executor's thread. `activate` makes the manager only when
 * the authorisation is 3 and drops it on 1 or 2. `createManager` makes it whatever the
 * authorisation is, and while the authorisation is 0 it answers the request.
 */
#include "OculantServices/Bluetooth/NativeBluetoothAuthorization.h"

#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Simulation/SimulatedBluetooth.h"
#include "OculantPlatform/Simulation/SimulatedFactWatch.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"

namespace oculant {

namespace {

constexpr std::int64_t allowedAlways = 3;
constexpr std::int64_t deniedAuthorization = 2;
constexpr std::int64_t unsupportedState = 2;
constexpr std::int64_t notYetReported = 0;

} // namespace

std::shared_ptr<NativeBluetoothAuthorization> NativeBluetoothAuthorization::create(Executor& executor,
                                                                                   SimulatedRoot root) {
    std::shared_ptr<NativeBluetoothAuthorization> source(new NativeBluetoothAuthorization(std::move(root)));
    source->m_watch = watchFactChanges(source->m_root, source, {SimulatedBluetooth::group}, executor);
    return source;
}

NativeBluetoothAuthorization::NativeBluetoothAuthorization(SimulatedRoot root) : m_root(std::move(root)) {}

NativeBluetoothAuthorization::~NativeBluetoothAuthorization() = default;

std::int64_t NativeBluetoothAuthorization::authorization(const SimulatedRoot& root) {
    // A missing fact counts as 3 (allowed always); a read that gives no value falls back to 2
    // (denied).
    return readFact<std::int64_t>(
               root, SimulatedBluetooth::group,
               [](const JSON& value) { return SimulatedBluetooth::fromJSON(value).authorization; },
               [] { return std::optional(allowedAlways); })
        .value_or(deniedAuthorization);
}

BluetoothStatus NativeBluetoothAuthorization::status() {
    std::int64_t state = notYetReported;
    // Without a manager the state stays 0 and maps to unknown. With a manager but no fact, the
    // state is 2, which maps to unsupported.
    if (m_manager)
        state = readFact<std::int64_t>(
                    m_root, SimulatedBluetooth::group,
                    [](const JSON& value) { return SimulatedBluetooth::fromJSON(value).state; },
                    [] { return std::optional(unsupportedState); })
                    .value_or(notYetReported);
    return bluetoothStatus(authorization(m_root), state);
}

void NativeBluetoothAuthorization::activate() {
    const std::int64_t current = authorization(m_root);
    // Codes 1 and 2 (restricted, denied) drop any manager. Code 0 leaves things as they are, so
    // activating never asks the user.
    if (current == 1 || current == 2) {
        deactivate();
        return;
    }
    if (current != allowedAlways || m_manager)
        return;
    m_manager = std::make_unique<Manager>();
}

void NativeBluetoothAuthorization::createManager() {
    if (m_manager)
        return;
    m_manager = std::make_unique<Manager>();
    // A manager made while the user has not decided asks the user.
    if (authorization(m_root) == 0)
        SimulatedBluetooth::answerRequest(m_root);
}

void NativeBluetoothAuthorization::deactivate() { m_manager.reset(); }


} // namespace oculant
