#pragma once

#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/Date.h"

#include <string_view>

namespace oculant {

// Turns an "oculant://" link (awake, stop or toggle, with the options for, until, display and
// lid) into a control request. Has no side effects.
namespace URLInput {

// Throws InputError for a link it refuses, WakeError for an unreadable "for" or "until".
// "until" is read against `now` in the user's `calendar` only to refuse bad text early.
ControlRequest parse(std::string_view url, Date now, const Calendar& calendar);

} // namespace URLInput

} // namespace oculant
