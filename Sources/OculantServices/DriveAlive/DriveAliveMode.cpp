/*
 * Maps each DriveAliveMode to its stored text and back through one three-entry table, so saved
 * settings and decoding use the same names.
 */
#include "OculantServices/DriveAlive/DriveAliveMode.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<DriveAliveMode, 3> driveAliveModeNames{{"inherit", "awakeOnly", "always"}};
} // namespace

std::string_view rawValue(DriveAliveMode mode) {
    return driveAliveModeNames.rawValue(mode);
}

std::optional<DriveAliveMode> driveAliveModeFrom(std::string_view raw) {
    return driveAliveModeNames.from(raw);
}

} // namespace oculant
