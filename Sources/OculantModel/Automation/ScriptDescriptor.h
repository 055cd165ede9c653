#pragma once

#include "OculantPlatform/Foundation/FourCharCode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oculant {

// One value of a scripting command's parameters: a Boolean, an integer or real of a given width,
// text, a list, or a record of items under four-character keywords. The type is the value's
// four-character descriptor type.
struct ScriptDescriptor {
    static constexpr std::uint32_t typeBoolean = fourCharCode("bool");
    static constexpr std::uint32_t typeTrue = fourCharCode("true");
    static constexpr std::uint32_t typeFalse = fourCharCode("fals");
    static constexpr std::uint32_t typeSInt16 = fourCharCode("shor");
    static constexpr std::uint32_t typeSInt32 = fourCharCode("long");
    static constexpr std::uint32_t typeSInt64 = fourCharCode("comp");
    static constexpr std::uint32_t typeUInt32 = fourCharCode("magn");
    static constexpr std::uint32_t typeFloat32 = fourCharCode("sing");
    static constexpr std::uint32_t typeFloat64 = fourCharCode("doub");
    static constexpr std::uint32_t typeText = fourCharCode("utxt");
    static constexpr std::uint32_t typeList = fourCharCode("list");
    static constexpr std::uint32_t typeRecord = fourCharCode("reco");
    // The keyword of a record's user-defined fields: a list alternating labels and values.
    static constexpr std::uint32_t keyUserFields = fourCharCode("usrf");

    std::uint32_t type = typeList;
    bool boolean = false;
    std::int64_t integer = 0; // the integer types
    double real = 0;          // the real types
    std::string text{};
    std::vector<ScriptDescriptor> items{};                              // a list's
    std::vector<std::pair<std::uint32_t, ScriptDescriptor>> fields{}; // a record's, in order

    static ScriptDescriptor makeBoolean(bool value);
    // `type` is one of the four integer types; the value must fit it.
    static ScriptDescriptor makeInteger(std::int64_t value, std::uint32_t type = typeSInt32);
    // `type` is one of the two real types.
    static ScriptDescriptor makeReal(double value, std::uint32_t type = typeFloat64);
    static ScriptDescriptor makeText(std::string value);
    static ScriptDescriptor makeList(std::vector<ScriptDescriptor> items);
    static ScriptDescriptor makeRecord(std::vector<std::pair<std::uint32_t, ScriptDescriptor>> fields);

    bool isInteger() const;
    bool isNumber() const;
    bool isBoolean() const;
    // The text of a text descriptor; nothing for any other type.
    std::optional<std::string> stringValue() const;
    // A number as a 64-bit real; nothing for any other type.
    std::optional<double> doubleValue() const;
    // The value of a Boolean, 'true' or 'fals' descriptor; nothing for any other type.
    std::optional<bool> booleanValue() const;

    friend bool operator==(const ScriptDescriptor&, const ScriptDescriptor&) = default;
};

} // namespace oculant
