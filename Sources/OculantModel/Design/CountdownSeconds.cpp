/*
 * Maps the seconds choice to and from its stored names "automatic", "show" and "hide", through a
 * fixed table in declaration order.
 */
#include "OculantModel/Design/CountdownSeconds.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<CountdownSeconds, 3> countdownSecondsNames{{"automatic", "show", "hide"}};
} // namespace

std::string_view rawValue(CountdownSeconds value) {
    return countdownSecondsNames.rawValue(value);
}

std::optional<CountdownSeconds> countdownSecondsFrom(std::string_view raw) {
    return countdownSecondsNames.from(raw);
}

} // namespace oculant
