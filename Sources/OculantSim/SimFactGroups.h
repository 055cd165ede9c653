#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <string_view>
#include <vector>

namespace oculant::sim {

// One fact group of the simulated Mac: its file name (facts/<name>.json), the value `init`
// writes, and the strict decoder readers use (throws JSONDecodeError).
struct FactGroup {
    std::string_view name;
    JSON (*defaults)();
    void (*validate)(const JSON& value);
    // Whether `init` writes the default; a group without it is absent until a verb sets it (and
    // `init` removes its file).
    bool written = true;
};

// Every fact group, in the order `show` lists them. A new fact is one entry here plus its
// value type in OculantPlatform/Simulation/.
const std::vector<FactGroup>& factGroups();

} // namespace oculant::sim
