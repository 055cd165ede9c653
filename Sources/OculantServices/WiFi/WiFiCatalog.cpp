/*
 * Turns the Wi-Fi client's interface list into the set of joined network names, taking the list
 * from the simulated Mac's wifi fact or, without it, from the kernel.
 */
#include "OculantServices/WiFi/WiFiCatalog.h"

#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedWiFi.h"

namespace oculant::WiFiCatalog {

namespace {

constexpr std::size_t maximumSSIDBytes = 32;

} // namespace

std::optional<SSIDs> read(const std::optional<std::vector<WiFiInterface>>& interfaces) {
    // No list at all stays nothing; an empty list gives an empty set, so the two remain distinct.
    if (!interfaces)
        return std::nullopt;
    SSIDs ssids;
    for (const auto& interface : *interfaces) {
        if (!interface.powerOn || !interface.ssid)
            continue;
        if (interface.ssid->empty() || interface.ssid->size() > maximumSSIDBytes)
            continue;
        // A set, so two interfaces joined to the same network give one entry.
        ssids.insert(*interface.ssid);
    }
    return ssids;
}

std::optional<std::vector<WiFiInterface>> nativeInterfaces(const SimulatedRoot& root) {
    const auto listed = readFact<std::optional<std::vector<WiFiInterface>>>(
        root, SimulatedWiFi::group,
        [](const JSON& value) {
            const auto fact = SimulatedWiFi::fromJSON(value);
            std::optional<std::vector<WiFiInterface>> interfaces;
            // A fact without an interface list decodes to nothing, not to an empty list.
            if (fact.interfaces) {
                interfaces.emplace();
                for (const auto& interface : *fact.interfaces)
                    interfaces->push_back(WiFiInterface{interface.name, interface.power, interface.ssid});
            }
            return interfaces;
        },
        [] { return std::optional(WirelessInterfaces::read()); });
    // An empty outer result and an empty list inside both flatten to nothing.
    return listed ? *listed : std::nullopt;
}

std::optional<SSIDs> readSystem(const SimulatedRoot& root) {
    return read(nativeInterfaces(root));
}

} // namespace oculant::WiFiCatalog
