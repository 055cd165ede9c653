#include "OculantModel/StatusText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace oculant {

std::int64_t wholeSecondsLeft(Date until, Date now) {
    const double difference = std::ceil(until.since(now));
    // NaN and negative differences count as nothing left; the upper clamp only keeps the
    // conversion defined (dates we store are bounded far below it).
    return difference > 0 ? static_cast<std::int64_t>(std::min(difference, 1e18)) : 0;
}

std::string remainingText(Date until, Date now) {
    const std::int64_t seconds = wholeSecondsLeft(until, now);
    if (seconds < 60)
        return std::to_string(seconds) + "s";
    if (seconds < 3600)
        return std::to_string((seconds + 59) / 60) + "m";
    return std::to_string(seconds / 3600) + "h " + std::to_string(seconds % 3600 / 60) + "m";
}

std::optional<Date> remainingTextChangesAt(Date until, Date now) {
    const std::int64_t seconds = wholeSecondsLeft(until, now);
    if (seconds == 0)
        return std::nullopt;
    // The largest count of seconds left below `seconds` that reads differently: the next
    // second below a minute ("1m" turns into "59s"), the start of the previous minute below an
    // hour, the last second of the previous minute from an hour on.
    std::int64_t next = 0;
    if (seconds <= 60)
        next = seconds - 1;
    else if (seconds < 3600)
        next = (seconds + 59) / 60 * 60 - 60;
    else
        next = seconds - seconds % 60 - 1;
    // The count left is `next` once until - t <= next. Taking whole seconds from a date is
    // exact, so the text reads differently at the very moment returned.
    return Date{until.secondsSince2001 - static_cast<double>(next)};
}

std::optional<Date> latestExpiry(const std::vector<Hold>& holds) {
    std::optional<Date> latest;
    for (const Hold& hold : holds) {
        if (!hold.expiry)
            return std::nullopt;
        if (!latest || *hold.expiry > *latest)
            latest = hold.expiry;
    }
    return latest;
}

std::string statusText(const std::vector<Hold>& holds, Date now) {
    if (holds.empty())
        return "Sleeping normally";
    std::optional<Date> latest;
    for (const Hold& hold : holds) {
        if (!hold.expiry)
            return "Awake indefinitely";
        if (!latest || *hold.expiry > *latest)
            latest = hold.expiry;
    }
    if (!latest)
        return "Keeping awake";
    return "Awake for " + remainingText(*latest, now) + " more";
}

std::optional<Date> statusTextChangesAt(const std::vector<Hold>& holds, Date now) {
    const std::optional<Date> latest = latestExpiry(holds);
    return latest ? remainingTextChangesAt(*latest, now) : std::nullopt;
}

} // namespace oculant
