#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace oculant {

// Where Linux keeps the routing tables and the resolver's configuration; tests point these at
// fixture files.
struct NetworkConfigurationPaths {
    std::filesystem::path ipv4Routes = "/proc/net/route";
    std::filesystem::path ipv6Routes = "/proc/net/ipv6_route";
    std::filesystem::path resolver = "/etc/resolv.conf";
};

// The machine's network configuration as trigger rules see it: the addresses of its interfaces
// (the loopback's left out), its default gateways and its DNS servers, as text.
struct NetworkConfiguration {
    std::set<std::string> addresses;
    std::set<std::string> gateways;
    std::set<std::string> dnsServers;

    friend bool operator==(const NetworkConfiguration&, const NetworkConfiguration&) = default;

    using Paths = NetworkConfigurationPaths;

    // getifaddrs, the routing tables and the resolver's configuration; a part that cannot be
    // read stays empty.
    static NetworkConfiguration read(const Paths& paths = {});

    // The parsing behind it, on the files' text.
    // Gateways of the default routes of /proc/net/route (addresses in the kernel's byte order).
    static std::set<std::string> parseIPv4Gateways(std::string_view routes);
    // Next hops of the default routes (::/0) of /proc/net/ipv6_route other than "::".
    static std::set<std::string> parseIPv6Gateways(std::string_view routes);
    // The "nameserver" addresses of a resolv.conf.
    static std::set<std::string> parseResolver(std::string_view text);
};

} // namespace oculant
