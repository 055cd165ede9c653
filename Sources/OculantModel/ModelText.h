#pragma once

#include <string_view>

namespace oculant::ModelText {

// The model's sentences that more than one of its parts says.
inline constexpr std::string_view settingsRecovery =
    "Couldn't read settings. Open Settings to recover before starting a hold.";
inline constexpr std::string_view quitting = "Oculant is quitting.";
inline constexpr std::string_view closedLidNotSaved = "Couldn't save closed-lid state.";

} // namespace oculant::ModelText
