#include "OculantServices/Feedback/FeedbackSoundStore.h"

#include "support/BuiltBundle.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

// The generated sounds pass the checks an imported sound must pass, and the alert is a sound of
// its own, not the end cue's.
TEST(BundledCueSounds, EverySoundIsAShortWaveAndTheAlertIsItsOwn) {
    TempDir state;
    const FeedbackSoundStore store(state.path(), builtBundle);
    for (const FeedbackSound& sound : {FeedbackSound::awake(), FeedbackSound::rest(), FeedbackSound::extended()}) {
        const std::string bytes = store.data(sound);
        EXPECT_NO_THROW(store.save(bytes, "copy")) << store.resource(sound.kind);
    }
    const std::string alert = store.alertData();
    EXPECT_NO_THROW(store.save(alert, "alert"));
    EXPECT_NE(alert, store.data(FeedbackSound::rest()));
    EXPECT_NE(store.data(FeedbackSound::awake()), store.data(FeedbackSound::rest()));
}
