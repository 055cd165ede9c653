#pragma once

#include <string_view>

namespace oculant::ModelText {

// The model's sentences that more than one of its parts says.
inline constexpr std::string_view settingsRecovery =
    "Couldn't read settings. Open Settings to recover before starting a hold.";
inline constexpr std::string_view quitting = "Oculant is quitting.";
// A request the model cannot serve now and whose own failure left no message.
inline constexpr std::string_view unavailable = "Oculant is unavailable.";
inline constexpr std::string_view awakeNotSaved = "Couldn't save awake state.";
inline constexpr std::string_view closedLidNotSaved = "Couldn't save closed-lid state.";
// After "Couldn't save awake state: …" when what could not be saved ended holds or turned closed
// lid off: that stands in memory, and the save is tried again.
inline constexpr std::string_view stopKeptUntilSaved =
    "What was stopped stays stopped until Oculant quits, and is saved as soon as Oculant can.";

// Before the reason in `oculant status` while a refused link's reason is the message.
inline constexpr std::string_view linkRefused = "Oculant refused a link: ";

} // namespace oculant::ModelText
