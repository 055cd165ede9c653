#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// When the application shows a Dock icon.
enum class DockIconMode { never, whileWindowOpen, always };

inline constexpr std::array<DockIconMode, 3> allDockIconModes{
    DockIconMode::never, DockIconMode::whileWindowOpen, DockIconMode::always};

std::string_view rawValue(DockIconMode mode);
// Exactly the three raw values; anything else gives nothing.
std::optional<DockIconMode> dockIconModeFrom(std::string_view rawValue);
// How the stored setting is read: "never" and "always" are their cases, every other text
// (unknown values included) means whileWindowOpen.
DockIconMode dockIconModeOfSetting(std::string_view storedText);

} // namespace oculant
