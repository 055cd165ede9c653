#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// The three moments that can play a sound: a hold starts, ends or is extended.
enum class FeedbackCue { start, end, extend };

inline constexpr std::array<FeedbackCue, 3> allFeedbackCues{FeedbackCue::start, FeedbackCue::end,
                                                            FeedbackCue::extend};

// "Start", "End", "Extend"; any other text (other capitals included) gives no cue.
std::string_view rawValue(FeedbackCue cue);
std::optional<FeedbackCue> feedbackCueFrom(std::string_view rawValue);

} // namespace oculant
