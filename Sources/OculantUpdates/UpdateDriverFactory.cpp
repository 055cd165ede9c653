/*
 * Makes no update driver; callers always get nullptr.
 */
#include "OculantUpdates/UpdateDriverFactory.h"

namespace oculant {

std::unique_ptr<UpdateDriving> UpdateDriverFactory::makeDriver() {
    return nullptr;
}

} // namespace oculant
