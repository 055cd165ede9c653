#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/Date.h"

#include <string>

namespace oculant {

// An instant as a numeric date with a short time, in the calendar's time zone and in the style
// of its locale ("3/8/26, 5:00 PM" for en_US, "08.03.26, 17:00" for de_DE); without a locale
// the neutral "2026-03-08 17:00".
std::string shortDateTime(Date date, const Calendar& calendar);
// The same with the abbreviated date and the standard time with seconds, in the style of the
// calendar's locale ("Mar 8, 2026, 5:00:00 PM" for en_US). Without a locale (C, POSIX, C.UTF-8)
// there is no style to follow: the instant reads as shortDateTime writes it, "2026-03-08 17:00",
// as the command-line tool prints it.
std::string mediumDateTime(Date date, const Calendar& calendar);

} // namespace oculant
