#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oculant::detail {

// The raw strings of an enumeration whose cases are numbered 0, 1, 2... in declaration order.
template <typename Enum, std::size_t Count> struct RawValueTable {
    std::array<std::string_view, Count> names;

    constexpr std::string_view rawValue(Enum value) const { return names[static_cast<std::size_t>(value)]; }

    constexpr std::optional<Enum> from(std::string_view raw) const {
        for (std::size_t i = 0; i < Count; ++i)
            if (names[i] == raw)
                return static_cast<Enum>(i);
        return std::nullopt;
    }
};

// Reads a JSON string through an enumeration's `...From(rawValue)`; an unknown string throws
// JSONDecodeError.
template <typename From> auto decodeRawValue(const JSON& value, std::string_view context, From from) {
    if (const auto parsed = from(json::string(value, context)))
        return *parsed;
    throw JSONDecodeError("Unknown value for " + std::string(context) + ".");
}

} // namespace oculant::detail
