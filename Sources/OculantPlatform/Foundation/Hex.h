#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant::Hex {

// Hexadecimal digits in text: ASCII 0-9, a-f and A-F only, never through the C locale.

enum class Case { lower, upper };

// The value (0 to 15) of one hexadecimal digit in either case; nothing for any other character.
constexpr std::optional<int> digitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

constexpr bool isDigit(char c) {
    return digitValue(c).has_value();
}

// The digit for a value from 0 to 15.
constexpr char digit(unsigned value, Case letters = Case::lower) {
    constexpr std::string_view lower = "0123456789abcdef";
    constexpr std::string_view upper = "0123456789ABCDEF";
    return (letters == Case::lower ? lower : upper)[value & 0x0F];
}

// Appends the two digits of one byte, high half first.
inline void appendByte(std::string& out, std::uint8_t byte, Case letters = Case::lower) {
    out.push_back(digit(byte >> 4, letters));
    out.push_back(digit(byte, letters));
}

// The byte written as exactly two digits (either case) at the start of `text`; nothing when the
// text is shorter or either character is not a digit.
constexpr std::optional<std::uint8_t> parseByte(std::string_view text) {
    if (text.size() < 2)
        return std::nullopt;
    const auto high = digitValue(text[0]);
    const auto low = digitValue(text[1]);
    if (!high || !low)
        return std::nullopt;
    return static_cast<std::uint8_t>(*high * 16 + *low);
}

// The whole text as bytes, two digits (either case) each; nothing for an odd length or any
// other character. The empty text is no bytes.
inline std::optional<std::vector<std::uint8_t>> parseBytes(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto byte = parseByte(text.substr(i, 2));
        if (!byte)
            return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

// The whole text as an unsigned integer: one or more digits in either case, no prefix, no sign.
// Nothing for anything else or a value that does not fit `T`.
template <std::unsigned_integral T> constexpr std::optional<T> parse(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    T value = 0;
    for (const char c : text) {
        const auto nibble = digitValue(c);
        if (!nibble || value > (std::numeric_limits<T>::max() >> 4))
            return std::nullopt;
        value = static_cast<T>((value << 4) | static_cast<T>(*nibble));
    }
    return value;
}

} // namespace oculant::Hex
