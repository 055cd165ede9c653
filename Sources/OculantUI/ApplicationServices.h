#pragma once

#include "OculantModel/AppServices.h"

namespace oculant {

class Executor;

// The services the running application gives its model: the real ones where this system has
// them, their stand-ins elsewhere. The one place that chooses. `asking` answers the model's
// questions (the application delegate's); without one nobody is asked.
AppServices applicationServices(Executor& executor, std::shared_ptr<UserAsking> asking);

} // namespace oculant
