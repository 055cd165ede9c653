#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// One power assertion of some process.
struct PowerAssertionEntry {
    std::int32_t pid = 0;
    std::optional<std::string> processName; // "process"; absent when unknown
    std::string type;                       // "Unknown" when the system gave none
    std::optional<std::string> name;        // absent when missing or empty
    bool ours = false;                      // held by the application's process

    // All five keys; an absent process name or name is written as null.
    JSON toJSON() const;
    // Accepts a missing or null "process" and "name"; strict otherwise (throws JSONDecodeError).
    static PowerAssertionEntry fromJSON(const JSON& value);

    friend bool operator==(const PowerAssertionEntry&, const PowerAssertionEntry&) = default;
};

// What keeps the machine awake: every power assertion of every process, and the system-wide
// status by assertion type.
struct PowerAssertionReport {
    std::optional<std::int32_t> appPID; // absent when the application is not running
    std::vector<PowerAssertionEntry> assertions;
    std::map<std::string, std::int64_t> summary;

    // "appPID" is always written (null when absent).
    JSON toJSON() const;
    static PowerAssertionReport fromJSON(const JSON& value);

    // One line per assertion ("*" marks the application's own), then "* held by Oculant" when
    // any is ours; "No power assertions." when there are none. No final line feed.
    std::string text() const;
    // Pretty-printed JSON with sorted keys and unescaped "/". Throws JSONEncodingError.
    std::string jsonData() const;

    friend bool operator==(const PowerAssertionReport&, const PowerAssertionReport&) = default;
};

} // namespace oculant
