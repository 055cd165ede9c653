#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/Date.h"

#include <string_view>

namespace oculant {

// The entry points that turn a user's duration text into seconds or a deadline. Every
// refusal is WakeError(WakeError::Code::invalidDuration).
namespace TimeInput {

// The compact form only: digits, an optional fraction and one of s, m, h ("90m", "1.5h"),
// within the hold duration limit.
double duration(std::string_view text);

// A 24-hour clock time "H:MM" or "HH:MM": the next instant after `now` showing it.
Date until(std::string_view text, Date now, const Calendar& calendar);

// The compact form (up to the hold duration limit), else a free phrase (up to seven days);
// a deadline phrase gives its distance from `now`. Surrounding white space is ignored.
double sessionDuration(std::string_view text, Date now, const Calendar& calendar);

} // namespace TimeInput

} // namespace oculant
