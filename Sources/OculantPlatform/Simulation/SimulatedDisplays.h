#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace oculant {

// The simulated Mac's active displays: facts/displays.json.
//   {"count": 0...32, "external": 0...count, "mirrored": Bool}
// or all three null when the display list cannot be read. Linux has no source here.
struct SimulatedDisplays {
    static constexpr std::string_view group = "displays";
    static constexpr std::int64_t maximumCount = 32;

    struct List {
        std::int64_t count = 1;
        std::int64_t external = 0;
        bool mirrored = false;
        friend bool operator==(const List&, const List&) = default;
    };
    std::optional<List> list = List{}; // absent: the list cannot be read

    JSON toJSON() const;
    static SimulatedDisplays fromJSON(const JSON& value); // strict; throws JSONDecodeError

    // The display list, absent without a readable fact.
    static std::optional<List> read(const SimulatedRoot& root);

    friend bool operator==(const SimulatedDisplays&, const SimulatedDisplays&) = default;
};

} // namespace oculant
