#pragma once

#include "OculantControl/Package/PackageIntent.h"
#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <string>

namespace oculant {

// What the application leaves behind after preparing for a package: which copy of it was
// prepared, for what, and when.
struct PackageHandoff {
    PackageIntent intent;
    std::string appPath; // the prepared bundle's path, symbolic links resolved
    Date preparedAt;
    bool helperWasApproved;

    PackageHandoff(PackageIntent intent, std::string appPath, Date preparedAt, bool helperWasApproved)
        : intent(intent), appPath(std::move(appPath)), preparedAt(preparedAt),
          helperWasApproved(helperWasApproved) {}

    // The four keys, the date as seconds since 2001.
    JSON toJSON() const;
    // All four keys are required; unknown keys are ignored. Throws JSONDecodeError.
    static PackageHandoff fromJSON(const JSON& value);

    friend bool operator==(const PackageHandoff&, const PackageHandoff&) = default;
};

} // namespace oculant
