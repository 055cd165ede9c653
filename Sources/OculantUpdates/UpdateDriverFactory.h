#pragma once

#include "OculantUpdates/UpdateDriving.h"

#include <memory>

namespace oculant {

// Makes the update driver of this build. There is no update framework here, so it makes none
// and the application says updates are not enabled.
struct UpdateDriverFactory {
    UpdateDriverFactory() = delete;

    static std::unique_ptr<UpdateDriving> makeDriver();
};

} // namespace oculant
