#pragma once

#include "OculantPlatform/Foundation/JSONValue.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The strict decoding every fact file shares: an object with only the listed keys.
inline void requireOnlyKeys(const JSON& object, std::initializer_list<std::string_view> keys,
                            std::string_view context) {
    json::requireObject(object, context);
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (auto key : keys)
            known = known || it.key() == key;
        if (!known)
            throw JSONDecodeError("Unknown key \"" + it.key() + "\" in " + std::string(context) + ".");
    }
}

// A value that must be present but may be null (a fact the Mac cannot read).
inline std::optional<bool> nullableBoolean(const JSON& object, std::string_view key) {
    const JSON& value = json::requireKey(object, key);
    if (value.is_null())
        return std::nullopt;
    return json::boolean(value, key);
}

inline JSON nullable(const std::optional<bool>& value) {
    return value ? JSON(*value) : JSON(nullptr);
}

} // namespace oculant
