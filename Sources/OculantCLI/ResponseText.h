#pragma once

#include "OculantControl/Protocol/ControlAction.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantCore/Time/DateFormatCache.h"

#include <string>

namespace oculant {

// How the tool shows an accepted answer as text. Every line ends with a line break; an empty
// result prints nothing. Text from the application (labels, messages) shows through
// inertText, so each stays on its own line and sends the terminal no controls.
namespace ResponseText {

// By the request's action: the message (or a fixed text) for the closed-lid permission and
// package answers, the permission word for lidPermissionStatus, else `general`, which `status`
// follows with its message, when it has one, on a line of its own.
std::string accepted(const ControlResponse& response, ControlAction action, const Calendar& calendar,
                     const DateFormatCache* cache = nullptr);

// A new or renewed hold's id alone; else the snapshot's holds (id, label, "indefinitely" or
// "until" and the expiry) or "Sleeping normally.", then "Closed-lid armed." when the closed-lid
// service is on, then the line that says sleep is still off because Oculant couldn't restore it
// (which without holds takes the place of "Sleeping normally."); else nothing. Expiries are written through `cache` when there is one.
std::string general(const ControlResponse& response, const Calendar& calendar, const DateFormatCache* cache = nullptr);

} // namespace ResponseText

} // namespace oculant
