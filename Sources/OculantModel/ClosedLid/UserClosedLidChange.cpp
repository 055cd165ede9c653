/*
 * Asks the model to turn closed lid on or off for one hold on the user's behalf, and turns a
 * failure into the model's message.
 */
#include "OculantModel/ClosedLid/UserClosedLidChange.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"

namespace oculant {

// The model is held weakly: nothing happens if it is already gone, and the completion locks it
// again.
void changeClosedLidForUser(const std::weak_ptr<AppModel>& model, UUID id, bool enabled) {
    auto live = model.lock();
    if (!live)
        return;
    // Success, a model gone by the time of the answer, or a cancelled failure all stay silent. Any
    // other failure sets the model's message to its text.
    live->closedLid().set({.hold = id, .enabled = enabled, .origin = ChangeOrigin::user},
                          [model](std::optional<ClosedLidFailure> failure) {
                              auto owner = model.lock();
                              // One superseded by a later request, which answers for itself, stays silent.
                              if (!failure || !owner ||
                                  failure->cancelled())
                                  return;
                              owner->setMessage(failure->text);
                          });
}

} // namespace oculant
