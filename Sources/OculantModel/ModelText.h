#pragma once

#include <cstddef>
#include <string>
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

// Saved labels longer than a new label may be, cut where they were read: "The labels of 3 saved
// holds were longer than Oculant keeps (200 characters, 8 KiB) and were shortened."
inline std::string cutLabels(std::size_t count, std::string_view one, std::string_view many) {
    if (count == 1)
        return "The label of 1 " + std::string(one) +
               " was longer than Oculant keeps (200 characters, 8 KiB) and was shortened.";
    return "The labels of " + std::to_string(count) + " " + std::string(many) +
           " were longer than Oculant keeps (200 characters, 8 KiB) and were shortened.";
}

} // namespace oculant::ModelText
