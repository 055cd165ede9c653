#pragma once

#include "OculantModel/AppServices.h"
#include "OculantUI/ApplicationEnvironment.h"

namespace oculant {

class Executor;

// The services the running application gives its model: the real ones where this system has
// them, their stand-ins elsewhere. The one place that chooses. `asking` answers the model's
// questions (the application delegate's); without one nobody is asked. Each service is given what
// the entry read of the environment.
AppServices applicationServices(Executor& executor, const ApplicationEnvironment& environment,
                                std::shared_ptr<UserAsking> asking);

} // namespace oculant
