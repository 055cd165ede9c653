#pragma once

#include "OculantControl/Protocol/ControlOrigin.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"

namespace oculant {

// Applies one generic control request to an engine and turns the outcome into a reply. Owns no
// state and does no input or output; the caller serialises access to the engine and persists
// and publishes the result.
namespace ControlRouter {

// Never throws: every error becomes a failure reply. Changes the engine in place; whatever the
// request did (at least the tick) stays done also when the reply is a failure. A deadline
// ("until") is read in the user's calendar: `Calendar::of(environment)`, made only for a request
// that has one, or the `calendar` given.
ControlResponse handle(const ControlRequest& request, WakeEngine& engine, Date now, ControlOrigin origin,
                       const UserEnvironment& environment);
ControlResponse handle(const ControlRequest& request, WakeEngine& engine, Date now, ControlOrigin origin,
                       const Calendar& calendar);

} // namespace ControlRouter

} // namespace oculant
