#pragma once

#include <cstdint>

namespace oculant {

// What a scripting command answers: a Boolean, an integer, or no value.
struct ScriptValue {
    enum class Kind { none, boolean, integer };
    Kind kind = Kind::none;
    bool boolean = false;
    std::int64_t integer = 0;

    static ScriptValue none() { return {}; }
    static ScriptValue makeBoolean(bool value) { return {Kind::boolean, value, 0}; }
    static ScriptValue makeInteger(std::int64_t value) { return {Kind::integer, false, value}; }

    friend bool operator==(const ScriptValue&, const ScriptValue&) = default;
};

} // namespace oculant
