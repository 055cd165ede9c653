/*
 * Reads the location authorisation from the simulated Mac's wifi fact and asks for it through that
 * fact; `create` ties a watch on the fact's group to the executor, and the static `permission`
 * maps the two stored answers onto `WiFiPermission` for the instance read and for any other
 * caller.
 */
#include "OculantServices/WiFi/NativeWiFiAuthorization.h"

#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Simulation/SimulatedFactWatch.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedWiFi.h"

namespace oculant {

std::shared_ptr<NativeWiFiAuthorization> NativeWiFiAuthorization::create(Executor& executor,
                                                                         SimulatedRoot root) {
    // The constructor is private, so the object is built with `new` here rather than
    // `std::make_shared`.
    std::shared_ptr<NativeWiFiAuthorization> source(new NativeWiFiAuthorization(std::move(root)));
    // The watch is made only once the object is owned by a shared pointer, because it is handed
    // `source` itself.
    source->m_manager = watchFactChanges(source->m_root, source, {SimulatedWiFi::group}, executor);
    return source;
}

NativeWiFiAuthorization::NativeWiFiAuthorization(SimulatedRoot root) : m_root(std::move(root)) {}

NativeWiFiAuthorization::~NativeWiFiAuthorization() = default;

WiFiPermission NativeWiFiAuthorization::permission() {
    const auto current = readFact<WiFiPermission>(
        m_root, SimulatedWiFi::group,
        [](const JSON& value) {
            const auto fact = SimulatedWiFi::fromJSON(value);
            return NativeWiFiAuthorization::permission(fact.locationServices, fact.authorization);
        },
        [] { return std::optional(WiFiPermission::allowed); });
    return current.value_or(WiFiPermission::denied);
}

void NativeWiFiAuthorization::requestAuthorization() {
    SimulatedWiFi::answerRequest(m_root);
}

WiFiPermission NativeWiFiAuthorization::permission(bool locationServicesEnabled, std::int64_t status) {
    // Location services off outranks any stored status: status 3 with the switch off still reads
    // `disabled`.
    if (!locationServicesEnabled)
        return WiFiPermission::disabled;
    switch (status) {
    case 0:
        return WiFiPermission::notDetermined;
    case 1:
        return WiFiPermission::restricted;
    case 2:
        return WiFiPermission::denied;
    case 3:
        return WiFiPermission::allowed;
    default:
        // Authorised only while in use (4) is not enough: the names are read in the background.
        return WiFiPermission::denied;
    }
}

} // namespace oculant
