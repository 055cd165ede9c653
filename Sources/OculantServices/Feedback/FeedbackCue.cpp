#include "OculantServices/Feedback/FeedbackCue.h"

#include "OculantPlatform/Foundation/RawValueTable.h"

namespace oculant {

namespace {
constexpr detail::RawValueTable<FeedbackCue, 3> table{{"Start", "End", "Extend"}};
} // namespace

std::string_view rawValue(FeedbackCue cue) {
    return table.rawValue(cue);
}

std::optional<FeedbackCue> feedbackCueFrom(std::string_view raw) {
    return table.from(raw);
}

} // namespace oculant
