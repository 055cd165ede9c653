#include "OculantModel/AppModel.h"

namespace oculant {

// Trigger rules are loaded and kept, but nothing observes activity on this system yet, so
// there are no inputs to evaluate them against and no trigger hold is started.
void AppModel::refreshTriggers() {}

} // namespace oculant
