#pragma once

#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// What the one-time removal of the older privileged helper did: the content of
// helper-migration.json, {"outcome": "removed"|"restoredSleep"|"needsRestore"|"failed",
// "message": String, "date": "2025-03-04T05:06:07Z"}.
struct HelperMigrationRecord {
    enum class Outcome { removed, restoredSleep, needsRestore, failed };
    Outcome outcome = Outcome::removed;
    std::string message;
    Date date;

    // The user has to act: sleep still needs restoring, or the removal failed.
    bool needsAttention() const { return outcome == Outcome::needsRestore || outcome == Outcome::failed; }

    static std::string_view rawValue(Outcome outcome);
    static std::optional<Outcome> outcomeFrom(std::string_view raw);

    // Keys in declaration order; the date in whole seconds, UTC.
    std::string encoded() const;
    // Throws JSONDecodeError for malformed JSON, a missing key, an unknown outcome or a date that
    // is not ISO 8601.
    static HelperMigrationRecord decode(std::string_view text);

    friend bool operator==(const HelperMigrationRecord&, const HelperMigrationRecord&) = default;
};

} // namespace oculant
