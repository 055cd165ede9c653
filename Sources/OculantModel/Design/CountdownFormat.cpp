#include "OculantModel/Design/CountdownFormat.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<CountdownFormat, 3> table{{"compact", "clock", "endTime"}};
} // namespace

std::string_view rawValue(CountdownFormat value) {
    return table.rawValue(value);
}

std::optional<CountdownFormat> countdownFormatFrom(std::string_view raw) {
    return table.from(raw);
}

std::string_view label(CountdownFormat format) {
    return label(format, CountdownSeconds::automatic);
}

std::string_view label(CountdownFormat format, CountdownSeconds seconds) {
    switch (format) {
    case CountdownFormat::compact:
        return seconds == CountdownSeconds::show ? "Compact \u00B7 1h 30m 0s" : "Compact \u00B7 1h 30m";
    case CountdownFormat::clock:
        return seconds == CountdownSeconds::hide ? "Clock \u00B7 1:30" : "Clock \u00B7 1:30:00";
    case CountdownFormat::endTime:
        return "End time";
    }
    return {};
}

} // namespace oculant
