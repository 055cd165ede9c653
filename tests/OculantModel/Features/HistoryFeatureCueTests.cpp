/*
 * Tests that hold events from control requests reach the feedback cues. settings.json turns on
 * notifications, automation cues, and the start and end sounds. The fixture's services get a real
 * `FeedbackController` that wraps a fake notice service and fake sounds. The test then starts a
 * hold, releases it and shuts down, and checks which notices were shown and which sound calls were
 * played.
 */
#include "OculantControl/Protocol/ControlAction.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantServices/Feedback/FeedbackController.h"
#include "support/AppModelFixture.h"
#include "support/FakeFeedbackAdapters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

// The engine's hold events reach the feedback cues through the history's recording step.

namespace {

// Keeps the model alive for the whole test.
struct CueFixture : ModelFixture {
    std::shared_ptr<AppModel> model;
};

} // namespace

// With feedback on in settings.json, a hold from the command line gives its cues through the
// real controller, and quitting reports no end.
TEST(HistoryFeatureCues, HoldsFromTheControlRoadGiveCues) {
    CueFixture f;
    AppSettings settings;
    settings.feedback.notifications = true;
    settings.feedback.includeAutomation = true;
    settings.feedback.startSound = settings.feedback.endSound = true;
    f.saveSettings(settings);
    AppServices services = f.services();
    auto service = std::make_unique<FakeFeedbackService>(f.executor);
    auto sounds = std::make_unique<FakeFeedbackSounds>();
    // References are taken before ownership moves into the controller, so the test can still read
    // the fakes afterwards.
    FakeFeedbackService& notices = *service;
    FakeFeedbackSounds& played = *sounds;
    services.feedback = std::make_unique<FeedbackController>(f.executor, std::move(service), std::move(sounds));
    f.model = AppModel::create(std::move(services));
    f.model->begin();
    f.executor.runPending();
    // Clears the sound calls made while the model started, so the later checks see only the hold's
    // cues.
    played.calls.clear();

    ControlRequest on;
    on.action = ControlAction::start;
    on.label = "Build";
    on.duration = 3600;
    const ControlResponse started = f.control(*f.model, on);
    ASSERT_TRUE(started.ok && started.id);
    // Notices arrive through the executor, so pending work must run before they can be checked.
    f.executor.runPending();
    ASSERT_EQ(notices.shown().size(), 1u);
    EXPECT_EQ(notices.shown().back().title, "Keeping awake");
    EXPECT_EQ(notices.shown().back().body, "Build");

    ControlRequest off;
    off.action = ControlAction::release;
    off.id = started.id;
    ASSERT_TRUE(f.control(*f.model, off).ok);
    f.executor.runPending();
    // There is still one notice: the end notice has taken the start notice's place.
    ASSERT_EQ(notices.shown().size(), 1u);
    EXPECT_EQ(notices.shown().back().title, "Awake hold ended");
    // The start plays the awake sound, and the release stops it and then plays the rest sound.
    EXPECT_EQ(played.calls, (std::vector<std::string>{"play awake", "stop", "play rest"}));

    ASSERT_TRUE(f.control(*f.model, on).ok);
    played.calls.clear();
    // The hold is still running at shutdown, yet the result is only a stop: no end sound and no
    // notice.
    f.model->lifecycle().shutdown();
    f.executor.runPending();
    EXPECT_TRUE(notices.shown().empty()) << "quitting withdraws and reports no end";
    EXPECT_EQ(played.calls, std::vector<std::string>{"stop"});
}
