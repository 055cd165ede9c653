/*
 * Reads the machine's network configuration as three sets of canonical address text: interface
 * addresses from getifaddrs, default gateways from the kernel's IPv4 and IPv6 route tables, and
 * DNS servers from the resolver file. The parse functions work on text alone, so `read` only
 * gathers the files and passes their contents in. Every address is turned into text by inet_ntop,
 * so sets from different sources compare as text, and a part that cannot be read stays empty.
 */
#include "OculantPlatform/Activity/NetworkConfiguration.h"

#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/TextLines.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <utility>
#include <vector>

namespace oculant {

namespace {

// Upper bound in bytes passed to the bounded reader for each file.
constexpr std::size_t fileLimit = 1024 * 1024;

std::string addressText(int family, const void* address) {
    // Sized for the longest IPv6 text plus its terminator; an empty string is the failure answer,
    // which read later erases.
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(family, address, text, sizeof text))
        return {};
    return text;
}

// One address in its canonical text, or nothing when the text is not an address.
std::string canonicalAddress(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    in_addr v4{};
    if (::inet_pton(AF_INET, copy.c_str(), &v4) == 1)
        return addressText(AF_INET, &v4);
    in6_addr v6{};
    // Round-tripping gives one spelling per address: "0:0::1" and "::1" both become "::1".
    if (::inet_pton(AF_INET6, copy.c_str(), &v6) == 1)
        return addressText(AF_INET6, &v6);
    return {};
}

} // namespace

std::set<std::string> NetworkConfiguration::parseIPv4Gateways(std::string_view routes) {
    std::set<std::string> gateways;
    bool header = true;
    TextLines::forEach(routes, [&](std::string_view line) {
        // The first line is the column header.
        if (std::exchange(header, false))
            return true;
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        const auto parts = TextLines::fields(line);
        // A default route has destination and mask both zero.
        if (parts.size() < 8 || parts[1] != "00000000" || parts[7] != "00000000")
            return true;
        const auto gateway = Hex::parse<std::uint32_t>(parts[2]);
        // A zero gateway is a route straight onto the link, with no next hop.
        if (!gateway || *gateway == 0)
            return true;
        in_addr address{};
        // For example "0101A8C0" parses to 0x0101A8C0, which on a little-endian machine lies in
        // memory as C0 A8 01 01 and prints as 192.168.1.1.
        address.s_addr = *gateway; // the kernel prints the word as it lies in memory
        gateways.insert(addressText(AF_INET, &address));
        return true;
    });
    return gateways;
}

std::set<std::string> NetworkConfiguration::parseIPv6Gateways(std::string_view routes) {
    std::set<std::string> gateways;
    TextLines::forEach(routes, [&](std::string_view line) {
        // destination prefix-length source prefix-length next-hop metric refcount use flags name
        const auto parts = TextLines::fields(line);
        // Destination and next hop are 32 hex digits each; shorter lines are skipped.
        if (parts.size() < 10 || parts[0].size() != 32 || parts[4].size() != 32)
            return true;
        // Only ::/0 routes with a next hop other than "::" are kept.
        if (parts[0] != std::string(32, '0') || parts[1] != "00" || parts[4] == std::string(32, '0'))
            return true;
        in6_addr address{};
        for (std::size_t i = 0; i < 16; ++i) {
            // Bytes run in order, so "fe80" followed by zeros and "0001" gives fe80::1.
            const auto byte = Hex::parse<std::uint8_t>(parts[4].substr(2 * i, 2));
            if (!byte)
                return true;
            address.s6_addr[i] = *byte;
        }
        gateways.insert(addressText(AF_INET6, &address));
        return true;
    });
    return gateways;
}

std::set<std::string> NetworkConfiguration::parseResolver(std::string_view text) {
    std::set<std::string> servers;
    TextLines::forEach(text, [&](std::string_view line) {
        const auto parts = TextLines::fields(line);
        // Lines other than "nameserver <address>", comments included, are ignored.
        if (parts.size() < 2 || parts[0] != "nameserver")
            return true;
        // A scoped address ("fe80::1%eth0") counts by its address.
        std::string_view address = parts[1];
        // With no '%', find returns npos and substr keeps the whole text.
        address = address.substr(0, address.find('%'));
        // Text that is not an address is dropped; the set removes servers listed twice.
        if (auto canonical = canonicalAddress(address); !canonical.empty())
            servers.insert(std::move(canonical));
        return true;
    });
    return servers;
}

NetworkConfiguration NetworkConfiguration::read(const Paths& paths) {
    NetworkConfiguration configuration;
    ifaddrs* list = nullptr;
    // When getifaddrs fails, addresses stay empty.
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            // Entries without an address and loopback interfaces are skipped; families other than
            // IPv4 and IPv6 fall through both branches.
            if (!entry->ifa_addr || (entry->ifa_flags & IFF_LOOPBACK))
                continue;
            if (entry->ifa_addr->sa_family == AF_INET) {
                const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
                configuration.addresses.insert(addressText(AF_INET, &address->sin_addr));
            } else if (entry->ifa_addr->sa_family == AF_INET6) {
                const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
                configuration.addresses.insert(addressText(AF_INET6, &address->sin6_addr));
            }
        }
        ::freeifaddrs(list);
    }
    // Removes the empty text left by any address inet_ntop could not print.
    configuration.addresses.erase(std::string());
    // IPv4 gateways replace the set and IPv6 ones are merged in, so one unreadable table does not
    // clear the other.
    if (const auto routes = readBoundedFileQuietly(paths.ipv4Routes, fileLimit))
        configuration.gateways = parseIPv4Gateways(*routes);
    if (const auto routes = readBoundedFileQuietly(paths.ipv6Routes, fileLimit))
        configuration.gateways.merge(parseIPv6Gateways(*routes));
    // resolv.conf is often a link into the resolver's runtime folder; the bounded reader does
    // not follow a final link, so the link is resolved first.
    std::error_code error;
    const auto resolverFile = std::filesystem::canonical(paths.resolver, error);
    // An unresolvable path leaves dnsServers empty without a read.
    if (const auto resolver = error ? std::nullopt : readBoundedFileQuietly(resolverFile, fileLimit))
        configuration.dnsServers = parseResolver(*resolver);
    return configuration;
}

} // namespace oculant
