/*
 * Converts Motion to and from its raw setting strings and decodes it from JSON, all through one
 * name table that lists the values in the enum's order.
 */
#include "OculantServices/Glyphs/Motion.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<Motion, 3> motionNames{{"subtle", "lively", "off"}};
} // namespace

std::string_view rawValue(Motion motion) {
    return motionNames.rawValue(motion);
}

std::optional<Motion> motionFrom(std::string_view raw) {
    return motionNames.from(raw);
}

Motion decodeMotion(const JSON& value, std::string_view context) {
    return detail::decodeRawValue(value, context, motionFrom);
}

} // namespace oculant
