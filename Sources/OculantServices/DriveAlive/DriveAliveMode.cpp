#include "OculantServices/DriveAlive/DriveAliveMode.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<DriveAliveMode, 3> table{{"inherit", "awakeOnly", "always"}};
} // namespace

std::string_view rawValue(DriveAliveMode mode) {
    return table.rawValue(mode);
}

std::optional<DriveAliveMode> driveAliveModeFrom(std::string_view raw) {
    return table.from(raw);
}

} // namespace oculant
