/*
 * Parses IPv4 and IPv6 addresses and prefix ranges into raw network-order bytes, and tests
 * addresses against a range. parse picks the family by whether the text holds a colon and hands
 * the work to inet_pton. from splits off an optional prefix after the first slash and checks it
 * against the address width. contains parses the candidate the same way and compares only the
 * leading prefix bits, one byte at a time.
 */
#include "OculantCore/Triggers/AddressRange.h"

#include "OculantPlatform/Foundation/Decimal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

namespace oculant {

std::optional<std::vector<std::uint8_t>> AddressRange::parse(std::string_view text) {
    // inet_pton reads a C string: an embedded NUL would cut the text short.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // The copy supplies the NUL-terminated string that inet_pton reads.
    const std::string address(text);
    if (address.find(':') != std::string::npos) {
        in6_addr parsed{};
        if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1)
            return std::nullopt;
        return std::vector<std::uint8_t>(parsed.s6_addr, parsed.s6_addr + 16);
    }
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return std::nullopt;
    // inet_pton stores s_addr in network order, so its four bytes in memory are the address in
    // written order.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&parsed.s_addr);
    return std::vector<std::uint8_t>(bytes, bytes + 4);
}

std::optional<AddressRange> AddressRange::from(std::string_view text) {
    const std::size_t slash = text.find('/');
    const std::string_view addressPart = text.substr(0, slash);
    std::optional<std::string_view> prefixPart;
    if (slash != std::string_view::npos) {
        prefixPart = text.substr(slash + 1);
        if (prefixPart->find('/') != std::string_view::npos)
            return std::nullopt;
    }
    auto bytes = parse(addressPart);
    if (!bytes)
        return std::nullopt;
    // Without a prefix the whole address must match: 32 bits for IPv4, 128 for IPv6.
    const long width = static_cast<long>(bytes->size()) * 8;
    long prefix = width;
    if (prefixPart) {
        const auto parsed = Decimal::parse<long>(*prefixPart, Decimal::Sign::plusOrMinus);
        // The prefix must lie from 0 to the width, so "/33" on an IPv4 address is refused while
        // "/128" on an IPv6 address passes.
        if (!parsed || *parsed < 0 || *parsed > width)
            return std::nullopt;
        prefix = *parsed;
    }
    return AddressRange{std::move(*bytes), static_cast<int>(prefix)};
}

bool AddressRange::contains(std::string_view address) const {
    const auto candidate = parse(address);
    // A different byte count means the other address family, which never matches.
    if (!candidate || candidate->size() != bytes.size())
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Counts the prefix bits that fall in byte i. With prefix 20, bytes 0 and 1 take 8 bits
        // each (mask 0xFF). Byte 2 takes 4 bits, and 0xFF << 4 narrowed to a byte gives mask 0xF0.
        // Byte 3 takes 0 bits, giving mask 0x00.
        const int bits = std::max(0, prefixLength - static_cast<int>(8 * i));
        const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
        if ((bytes[i] & mask) != ((*candidate)[i] & mask))
            return false;
    }
    return true;
}

} // namespace oculant
