#pragma once

#include "OculantModel/AppServices.h"
#include "OculantUI/ApplicationEnvironment.h"

namespace oculant {

class CachedPowerReading;
class Executor;

// The power reading the application's services take: kept between changes of the simulated Mac's
// power files, read afresh from Linux's.
std::shared_ptr<CachedPowerReading> applicationPowerReading(const ApplicationEnvironment& environment);

// The services the running application gives its model: the real ones where this system has
// them, their stand-ins elsewhere. The one place that chooses. `asking` answers the model's
// questions (the application delegate's); without one nobody is asked. Each service is given what
// the entry read of the environment; `power` is what `applicationPowerReading` made for it.
AppServices applicationServices(Executor& executor, const ApplicationEnvironment& environment,
                                std::shared_ptr<UserAsking> asking, std::shared_ptr<CachedPowerReading> power);

} // namespace oculant
