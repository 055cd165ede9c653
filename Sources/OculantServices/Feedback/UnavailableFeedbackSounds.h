#pragma once

#include "OculantServices/Feedback/FeedbackSoundPlaying.h"

namespace oculant {

// The sound player of a build or a machine without sound output: it plays nothing and never
// fails.
class UnavailableFeedbackSounds final : public FeedbackSoundPlaying {
public:
    void play(const FeedbackSound&) override {}
    void playAlert() override {}
    void stop() override {}
};

} // namespace oculant
