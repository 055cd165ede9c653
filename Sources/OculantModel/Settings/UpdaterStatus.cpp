#include "OculantModel/Settings/UpdaterStatus.h"

#include "OculantModel/Updates/AppUpdating.h"

namespace oculant::UpdaterStatus {

// This build has no update driver, so the sentence is the driverless one and no check can start.
std::string text(const AppUpdating&) { return "Updates aren't enabled in this test build."; }

bool canCheck(const AppUpdating&) { return false; }

} // namespace oculant::UpdaterStatus
