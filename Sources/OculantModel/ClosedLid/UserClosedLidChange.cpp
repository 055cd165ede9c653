#include "OculantModel/ClosedLid/UserClosedLidChange.h"

#include "OculantCore/ClosedLid/CancellationError.h"
#include "OculantModel/AppModel.h"
#include "OculantPlatform/Foundation/FailureText.h"

namespace oculant {

void changeClosedLidForUser(const std::weak_ptr<AppModel>& model, UUID id, bool enabled) {
    auto live = model.lock();
    if (!live)
        return;
    live->closedLid().set({.hold = id, .enabled = enabled, .origin = ChangeOrigin::user},
                          [model](std::exception_ptr error) {
                              auto owner = model.lock();
                              if (!error || !owner)
                                  return;
                              try {
                                  std::rethrow_exception(error);
                              } catch (const CancellationError&) {
                                  // Superseded by a later request, which answers for itself.
                              } catch (...) {
                                  owner->setMessage(failureText(error, "Closed lid could not be changed."));
                              }
                          });
}

} // namespace oculant
