#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <compare>
#include <cstdint>
#include <functional>

namespace oculant {

// One run of a process: its pid and its start time, which tells a reused pid apart.
struct ProcessIdentity {
    std::int32_t pid = 0;
    // The kernel's start time in microseconds since 1970-01-01 00:00 UTC.
    std::uint64_t startedAtMicroseconds = 0;

    // {"pid": n, "startedAtMicroseconds": n}; both required, each in its integer range.
    JSON toJSON() const;
    // Throws JSONDecodeError.
    static ProcessIdentity fromJSON(const JSON& value);

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
    friend auto operator<=>(const ProcessIdentity&, const ProcessIdentity&) = default;
};

} // namespace oculant

template <> struct std::hash<oculant::ProcessIdentity> {
    size_t operator()(const oculant::ProcessIdentity& identity) const noexcept {
        return std::hash<std::uint64_t>()(identity.startedAtMicroseconds) * 31 +
               std::hash<std::int32_t>()(identity.pid);
    }
};
