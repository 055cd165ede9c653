/*
 * Refuses every set request by throwing the message that points to Oculant.
 */
#include "controls/SetAwakeControlIntent.h"

#include <string>

namespace oculant {

void SetAwakeControlIntent::perform() const {
    throw ControlIntentError(std::string(openApplicationMessage));
}

} // namespace oculant
