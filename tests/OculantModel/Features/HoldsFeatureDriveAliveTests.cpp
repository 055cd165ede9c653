/*
 * Runs a real DriveAliveController on the fixture's executor, with fake pulses, to check how
 * volume pulses follow the model's holds. With no hold only the always volume pulses. A hold makes
 * the awake-only volume due at once, and ending the last hold cancels its batch. Pulses are
 * finished by hand through the recorded calls, and each scheduling step happens only in
 * runPending().
 */
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantServices/DriveAlive/DriveAliveController.h"
#include "support/AppModelFixture.h"
#include "support/DriveAliveTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

TEST(HoldsFeatureDriveAlive, HoldsStartedAndEndedThroughTheModel) {
    ModelFixture f;
    AppSettings settings;
    settings.driveAlive = driveAliveOn({driveAliveVolume("always", DriveAliveMode::always),
                                        driveAliveVolume("awake", DriveAliveMode::awakeOnly)});
    f.saveSettings(settings);
    FakePulses pulses;
    AppServices services = f.services();
    // The controller reads the fixture's uptime and schedules on its executor, so advance() drives
    // its timer.
    auto owned = std::make_unique<DriveAliveController>(
        f.executor, [&] { return f.clock.uptime(); }, pulses.function(),
        DriveAliveController::executorSchedule(f.executor));
    // Reference taken before ownership moves into services, to read due times and statuses later.
    DriveAliveController& controller = *owned;
    services.driveAlive = std::move(owned);
    auto model = AppModel::create(std::move(services));
    model->begin();
    f.executor.runPending();

    // No hold: only the `always` volume, then one interval after its pulse ends.
    ASSERT_EQ(pulses.ids(), (std::vector<std::string>{"always"}));
    f.executor.advance(4);
    pulses.calls.back()->finished(nullptr);
    f.executor.runPending();
    const double alwaysDue = controller.due().at("always");
    // Next pulse is due 60 seconds after the pulse finished, not after it began: finished at t + 4
    // gives t + 64.
    EXPECT_EQ(alwaysDue, f.clock.uptime() + 60);
    f.executor.advance(59);
    f.executor.runPending();
    // One second early, no second pulse has started.
    EXPECT_EQ(pulses.calls.size(), 1u);
    f.executor.advance(1);
    f.executor.runPending();
    ASSERT_EQ(pulses.ids(), (std::vector<std::string>{"always", "always"}));
    pulses.calls.back()->finished(nullptr);
    f.executor.runPending();
    const double nextAlwaysDue = controller.due().at("always");

    // A hold: the awake-only volume is due at once, the other keeps its due time.
    f.executor.advance(10);
    model->holds().start(600, false);
    f.executor.runPending();
    ASSERT_EQ(model->engine().holds().size(), 1u);
    ASSERT_EQ(pulses.ids(), (std::vector<std::string>{"always", "always", "awake"}));
    EXPECT_EQ(controller.due().at("always"), nextAlwaysDue);

    // The last hold ends during that pulse: the batch is cancelled and records nothing.
    model->holds().stop(model->engine().holds().front().id);
    f.executor.runPending();
    EXPECT_TRUE(pulses.calls.back()->cancelled);
    // Cancelling removes awake from due() at once, before its pulse reports finished.
    EXPECT_FALSE(controller.due().contains("awake"));
    pulses.calls.back()->finished(nullptr);
    f.executor.runPending();
    EXPECT_FALSE(controller.statuses().contains("awake"));
    EXPECT_FALSE(controller.due().contains("awake"));
    EXPECT_FALSE(controller.batchRunning());
    // The timer stays armed for the always volume, whose due time is unchanged.
    EXPECT_TRUE(controller.timerArmed());
    EXPECT_EQ(controller.due().at("always"), nextAlwaysDue);
    EXPECT_EQ(controller.statuses(), (std::map<std::string, std::string>{{"always", "Active"}}));

    model->lifecycle().shutdown();
    EXPECT_TRUE(controller.stopped());
}
