#pragma once

#include "OculantModel/Settings/SettingsProfile.h"
#include "OculantPlatform/Foundation/UUID.h"

namespace oculant {

// A preferences file that has been read and waits in the import preview. Each read gets a new
// id, so reading the same file again presents a new preview.
struct PendingImport {
    UUID id = UUID::random();
    SettingsProfile profile;

    friend bool operator==(const PendingImport& a, const PendingImport& b) { return a.id == b.id; }
};

} // namespace oculant
