#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/Foundation/JSON.h"

#include <cstdint>
#include <optional>
#include <set>

namespace oculant {

// Weekdays and a daily window of minutes. Weekdays count 1 = Sunday ... 7 = Saturday. The end
// minute is outside the window; an end before the start runs past midnight into the following
// day, and an end equal to the start covers each listed day whole.
struct WeeklySchedule {
    std::set<std::int64_t> weekdays;
    std::int64_t startMinute = 0;
    std::int64_t endMinute = 0;

    // At least one weekday, every weekday in 1...7, both minutes in 0...1439.
    bool isValid() const;

    // Whether the instant lies inside the window, read in `calendar`. False when invalid.
    bool contains(Date date, const Calendar& calendar) const;

    // The earliest moment strictly after `date` at which the window opens or closes; nothing
    // when invalid.
    std::optional<Date> nextBoundary(Date after, const Calendar& calendar) const;

    // {"weekdays": [...], "startMinute": n, "endMinute": n}; decoding applies no range limits.
    JSON toJSON() const;
    // Throws JSONDecodeError.
    static WeeklySchedule fromJSON(const JSON& value);

    friend bool operator==(const WeeklySchedule&, const WeeklySchedule&) = default;
};

} // namespace oculant
