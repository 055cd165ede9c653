#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// One Wi-Fi interface as the Wi-Fi client lists it: whether its radio is powered and the name
// (SSID, raw bytes) of the network it has joined, absent when it has joined none.
struct WiFiInterface {
    std::string name;
    bool powerOn = false;
    std::optional<std::vector<std::uint8_t>> ssid;
    friend bool operator==(const WiFiInterface&, const WiFiInterface&) = default;
};

// The Linux source of Wi-Fi interfaces: the kernel's wireless configuration (nl80211 over
// generic netlink). An interface counts as powered while it is up; only a station (client)
// interface has joined a network.
namespace WirelessInterfaces {

// Nothing when the kernel has no wireless support (no nl80211 family) or the query fails;
// an empty list on a machine without Wi-Fi interfaces. Each query waits at most a second.
std::optional<std::vector<WiFiInterface>> read();

enum class DecodeProgress { more, done, failed };
// Decodes one received buffer of an interface dump of the nl80211 family `family`, appending
// its interfaces to `into` (power as `isUp` says). `done` at the dump's end, `failed` for an
// error reply or malformed data.
DecodeProgress decode(std::span<const std::uint8_t> buffer, std::uint16_t family,
                      const std::function<bool(std::string_view name)>& isUp, std::vector<WiFiInterface>& into);

} // namespace WirelessInterfaces

} // namespace oculant
