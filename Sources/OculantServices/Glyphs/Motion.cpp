#include "OculantServices/Glyphs/Motion.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<Motion, 3> table{{"subtle", "lively", "off"}};
} // namespace

std::string_view rawValue(Motion motion) {
    return table.rawValue(motion);
}

std::optional<Motion> motionFrom(std::string_view raw) {
    return table.from(raw);
}

Motion decodeMotion(const JSON& value, std::string_view context) {
    return detail::decodeRawValue(value, context, motionFrom);
}

} // namespace oculant
