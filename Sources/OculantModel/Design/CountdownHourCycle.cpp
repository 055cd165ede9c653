#include "OculantModel/Design/CountdownHourCycle.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<CountdownHourCycle, 3> table{{"system", "twelveHour", "twentyFourHour"}};
} // namespace

std::string_view rawValue(CountdownHourCycle value) {
    return table.rawValue(value);
}

std::optional<CountdownHourCycle> countdownHourCycleFrom(std::string_view raw) {
    return table.from(raw);
}

} // namespace oculant
