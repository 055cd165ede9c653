#pragma once

#include "OculantModel/AppServices.h"

namespace oculant {

class Executor;

// The services the running application gives its model: the real ones where this system has
// them, their stand-ins elsewhere. The one place that chooses.
AppServices applicationServices(Executor& executor);

} // namespace oculant
