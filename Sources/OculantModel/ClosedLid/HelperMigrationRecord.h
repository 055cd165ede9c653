#pragma once

#include "OculantPlatform/Foundation/Date.h"

#include <string>

namespace oculant {

// What the one-time removal of the older privileged helper did.
struct HelperMigrationRecord {
    enum class Outcome { removed, restoredSleep, needsRestore, failed };
    Outcome outcome = Outcome::removed;
    std::string message;
    Date date;
};

} // namespace oculant
