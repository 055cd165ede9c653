#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace oculant::Decimal {

// Decimal integers in text: ASCII digits only (never another script's digits), never through the
// C locale, the whole text or nothing.

// Whether `c` is one of the ASCII digits 0 to 9.
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the text is one or more ASCII digits and nothing else.
constexpr bool isDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (!isDigit(c))
            return false;
    return true;
}

// The signs a number may start with.
enum class Sign {
    none,        // digits only
    minus,       // an optional "-"
    plusOrMinus, // an optional "+" or "-"
};

// The whole text as an integer of type `T`: an optional sign as `sign` allows, then one or more
// ASCII digits (leading zeros allowed). Nothing for anything else, for a value outside `T` (a
// negative value for an unsigned `T`, other than zero, is outside it) and for white space.
template <std::integral T> constexpr std::optional<T> parse(std::string_view text, Sign sign = Sign::none) {
    bool negative = false;
    if (!text.empty() && ((text.front() == '-' && sign != Sign::none) ||
                          (text.front() == '+' && sign == Sign::plusOrMinus))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!isDigits(text))
        return std::nullopt;
    // The largest magnitude the result can take with this sign.
    using Magnitude = std::make_unsigned_t<T>;
    const Magnitude limit = negative ? (std::is_signed_v<T> ? static_cast<Magnitude>(std::numeric_limits<T>::max()) + 1u
                                                            : Magnitude{0})
                                     : static_cast<Magnitude>(std::numeric_limits<T>::max());
    Magnitude magnitude = 0;
    for (const char c : text) {
        const auto digit = static_cast<Magnitude>(c - '0');
        if (digit > limit || magnitude > (limit - digit) / 10u)
            return std::nullopt;
        magnitude = static_cast<Magnitude>(magnitude * 10u + digit);
    }
    if (!negative)
        return static_cast<T>(magnitude);
    // Two's complement: the negation of the magnitude, computed without signed overflow.
    return static_cast<T>(static_cast<Magnitude>(Magnitude{0} - magnitude));
}

// A duration in whole milliseconds from 1 on, as the test-timing variables give it; nothing when
// the text is missing or anything else.
inline std::optional<std::chrono::milliseconds> positiveMilliseconds(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    const auto milliseconds = parse<std::int32_t>(text);
    if (!milliseconds || *milliseconds < 1)
        return std::nullopt;
    return std::chrono::milliseconds(*milliseconds);
}

} // namespace oculant::Decimal
