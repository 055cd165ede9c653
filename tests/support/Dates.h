#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/Date.h"

#include <stdexcept>
#include <string>

namespace oculant::test {

// An instant written in ISO 8601 with its offset, e.g. "2026-03-08T03:00:00-04:00".
inline Date at(const std::string& iso) {
    auto date = Date::parseISO8601(iso);
    if (!date)
        throw std::runtime_error("bad test date " + iso);
    return *date;
}

inline const Calendar utc("UTC");
inline const Calendar utcEnglish("UTC", "en_US");
inline const Calendar newYorkUS("America/New_York", "en_US");

} // namespace oculant::test
