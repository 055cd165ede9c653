/*
 * Maps the countdown text size to and from its stored names "small" and "standard", through a
 * fixed table in declaration order.
 */
#include "OculantModel/Design/CountdownTextSize.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<CountdownTextSize, 2> countdownTextSizeNames{{"small", "standard"}};
} // namespace

std::string_view rawValue(CountdownTextSize value) {
    return countdownTextSizeNames.rawValue(value);
}

std::optional<CountdownTextSize> countdownTextSizeFrom(std::string_view raw) {
    return countdownTextSizeNames.from(raw);
}

} // namespace oculant
