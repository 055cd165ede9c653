#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace oculant {

// An IPv4 or IPv6 address, optionally followed by "/" and a prefix length, as the network,
// gateway and DNS conditions carry it.
struct AddressRange {
    std::vector<std::uint8_t> bytes; // 4 or 16 bytes in network order, exactly as written
    int prefixLength = 0;            // 0...32 or 0...128

    // Nothing when the text breaks the grammar: one address, or an address, "/" and a decimal
    // prefix length within the address's width.
    static std::optional<AddressRange> from(std::string_view text);

    // The bytes of one address: IPv6 when the text holds a ":", IPv4 otherwise, read by the
    // system's inet_pton; nothing for anything it refuses (zone suffixes, brackets, blanks).
    static std::optional<std::vector<std::uint8_t>> parse(std::string_view text);

    // Whether an address text of the same family agrees with the range's leading prefix bits.
    // An address of the other family, IPv4-mapped IPv6 included, is never contained.
    bool contains(std::string_view address) const;

    friend bool operator==(const AddressRange&, const AddressRange&) = default;
};

} // namespace oculant
