#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace oculant {

// The simulated Mac's running applications: facts/applications.json.
//   {"running": ["com.example.editor", ...], "frontmost": null | "com.example.editor"}
// Bundle identifiers are 1 to 255 bytes without control characters; the frontmost one is
// running. Linux has no bundle identifiers: without this file no application runs.
struct SimulatedApplications {
    static constexpr std::string_view group = "applications";

    std::set<std::string> running;
    std::optional<std::string> frontmost;

    JSON toJSON() const;
    static SimulatedApplications fromJSON(const JSON& value); // strict; throws JSONDecodeError

    // The fact as the simulated Mac says (absent without a root or with a file that does not
    // decode).
    static std::optional<SimulatedApplications> read(const SimulatedRoot& root);

    friend bool operator==(const SimulatedApplications&, const SimulatedApplications&) = default;
};

} // namespace oculant
