/*
 * Converts feedback cues to and from their stored names through one shared table, so both
 * directions use the same three names.
 */
#include "OculantServices/Feedback/FeedbackCue.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<FeedbackCue, 3> feedbackCueNames{{"Start", "End", "Extend"}};
} // namespace

std::string_view rawValue(FeedbackCue cue) {
    return feedbackCueNames.rawValue(cue);
}

std::optional<FeedbackCue> feedbackCueFrom(std::string_view raw) {
    return feedbackCueNames.from(raw);
}

} // namespace oculant
