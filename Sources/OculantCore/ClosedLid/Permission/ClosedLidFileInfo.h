// What one look at the closed-lid sudo rule's path found.
#pragma once

#include <cstdint>

namespace oculant {

// What one look at the sudo rule's path found.
struct ClosedLidFileInfo {
    bool isRegularFile = false;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint16_t mode = 0; // permission bits with set-user-id, set-group-id and sticky; no type bits
    std::int64_t size = 0;

    friend bool operator==(const ClosedLidFileInfo&, const ClosedLidFileInfo&) = default;
};

} // namespace oculant
