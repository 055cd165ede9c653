/*
 * Keeps the hour-cycle choice by name and writes it into an ICU locale identifier as the hours
 * keyword, which the end-time countdown formats with.
 */
#include "OculantModel/Design/CountdownHourCycle.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

#include <unicode/uloc.h>

namespace oculant {

namespace {
constexpr detail::RawValueTable<CountdownHourCycle, 3> countdownHourCycleNames{{"system", "twelveHour", "twentyFourHour"}};
} // namespace

std::string_view rawValue(CountdownHourCycle value) {
    return countdownHourCycleNames.rawValue(value);
}

std::optional<CountdownHourCycle> countdownHourCycleFrom(std::string_view raw) {
    return countdownHourCycleNames.from(raw);
}

std::string locale(CountdownHourCycle hourCycle, const std::string& localeIdentifier) {
    if (hourCycle == CountdownHourCycle::system)
        return localeIdentifier;
    // The zeroed buffer keeps the copy terminated. An identifier that leaves no room for it is
    // returned unchanged.
    char adjusted[ULOC_FULLNAME_CAPACITY] = {};
    if (localeIdentifier.size() >= sizeof adjusted)
        return localeIdentifier;
    localeIdentifier.copy(adjusted, localeIdentifier.size());
    UErrorCode status = U_ZERO_ERROR;
    uloc_setKeywordValue("hours", hourCycle == CountdownHourCycle::twelveHour ? "h12" : "h23", adjusted,
                         static_cast<int32_t>(sizeof adjusted), &status);
    // On any ICU failure the identifier is returned as given.
    return U_FAILURE(status) ? localeIdentifier : std::string(adjusted);
}

} // namespace oculant
