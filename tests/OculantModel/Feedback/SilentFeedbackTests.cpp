/*
 * Checks that SilentFeedback keeps the holds from its latest update, keyed by id, replacing rather
 * than merging them on each update. After stop it clears them and ignores further updates.
 */
#include "OculantModel/Feedback/FeedbackSettings.h"
#include "OculantModel/Feedback/SilentFeedback.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {

// Each hold gets a fresh random id, so two holds never share a key in known().
Hold hold(const std::string& label) {
    Hold made;
    made.id = UUID::random();
    made.label = label;
    return made;
}

} // namespace

TEST(SilentFeedback, KnowsTheHoldsItWasShownUntilItStops) {
    SilentFeedback feedback;
    const Hold first = hold("First");
    const Hold second = hold("Second");
    feedback.update(FeedbackSettings{}, {}, {first, second}, 10, true);
    ASSERT_EQ(feedback.known().size(), 2u);
    EXPECT_EQ(feedback.known().at(first.id), first);

    feedback.update(FeedbackSettings{}, {}, {second}, 11, false);
    ASSERT_EQ(feedback.known().size(), 1u);
    EXPECT_EQ(feedback.known().count(second.id), 1u);

    feedback.stop();
    EXPECT_TRUE(feedback.stopped());
    EXPECT_TRUE(feedback.known().empty());
    feedback.update(FeedbackSettings{}, {}, {first}, 12, false);
    EXPECT_TRUE(feedback.known().empty()) << "no updates once stopped";
}
