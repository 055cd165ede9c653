#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// A volume's own rule for when drive alive may write to it.
enum class DriveAliveMode {
    inherit,   // as the settings' onlyWhileAwake says
    awakeOnly, // only while the Mac is kept awake
    always,    // whenever drive alive runs
};

inline constexpr std::array<DriveAliveMode, 3> allDriveAliveModes{
    DriveAliveMode::inherit, DriveAliveMode::awakeOnly, DriveAliveMode::always};

std::string_view rawValue(DriveAliveMode mode);
std::optional<DriveAliveMode> driveAliveModeFrom(std::string_view rawValue);

} // namespace oculant
