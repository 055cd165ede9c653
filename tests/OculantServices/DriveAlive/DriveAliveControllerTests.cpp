/*
 * Tests DriveAliveController, which pulses the configured volumes to keep them active. Volumes due
 * together pulse one at a time in settings order, each starting after the previous pulse ends.
 * Each volume is next due one interval after its own pulse ends, and no timer is armed while a
 * batch runs. New settings, pausing, disabling or invalid settings cancel the running pulse and
 * abandon its batch, and a cancelled pulse's end records nothing. Statuses hold "Active" or the
 * pulse's error text, with onChange counted once per recorded pulse end here.
 */
#include "OculantServices/DriveAlive/DriveAliveController.h"
#include "support/DriveAliveTestSupport.h"
#include "support/ManualExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace oculant;
using namespace oculant::test;

namespace {

// The error text a pulse reports for an unmounted volume; the worker pulse test expects it too.
const char* const notMountedText = "This volume isn't mounted, or its identity is ambiguous.";

struct Scheduler : DriveAliveFolders {
    ManualClock clock;
    ManualExecutor executor{clock};
    FakePulses pulses;
    int notices = 0;
    std::unique_ptr<DriveAliveController> controller;

    Scheduler() {
        // The default controller arms its timers on the manual executor through executorSchedule.
        controller = make(DriveAliveController::executorSchedule(executor));
    }

    // A Schedule takes a delay and a fire callback and returns a disarm function, as the custom
    // one below shows; make lets a test supply its own.
    std::unique_ptr<DriveAliveController> make(DriveAliveController::Schedule schedule) {
        auto made = std::make_unique<DriveAliveController>(
            executor, [this] { return clock.uptime(); }, pulses.function(), std::move(schedule));
        made->onChange = [this] { ++notices; };
        return made;
    }

    // Time passes; posted work and due timers run.
    void pass(double seconds) {
        executor.runPending();
        executor.advance(seconds);
        executor.runPending();
    }
    // Ends the latest pulse (with `failure`, or successfully) and lets what follows run.
    void finish(std::exception_ptr failure = nullptr) {
        // Requires that at least one pulse has started; it always ends the newest one.
        pulses.calls.back()->finished(std::move(failure));
        executor.runPending();
    }
};

} // namespace

TEST(DriveAliveController, PulsesEachVolumeOneIntervalAfterItsPulseEnds) {
    Scheduler s;
    const auto a = driveAliveVolume("a", DriveAliveMode::always);
    const auto b = driveAliveVolume("b", DriveAliveMode::always);
    const auto c = driveAliveVolume("c", DriveAliveMode::always);
    // The arguments after the settings are awake and paused, as the later calls use them.
    s.controller->configure(driveAliveOn({a, b, c}), false, false);
    s.pass(0);

    // Due together: one after another in the settings' order, each only after the last ended.
    ASSERT_EQ(s.pulses.ids(), (std::vector<std::string>{"a"}));
    // a ends at +2, then b starts and fails at +5.
    s.pass(2);
    s.finish();
    s.pass(3);
    s.finish(std::make_exception_ptr(DriveAliveError(notMountedText)));
    EXPECT_FALSE(s.controller->timerArmed()); // the next batch waits for the third
    s.finish();
    EXPECT_EQ(s.pulses.ids(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(s.controller->statuses(), (std::map<std::string, std::string>{
                                            {"a", "Active"}, {"b", notMountedText}, {"c", "Active"}}));
    EXPECT_EQ(s.notices, 3);

    // a ended at +2, b and c at +5: a is due again at +62, b and c (the failed one too) at +65.
    s.pass(61.5 - 5);
    EXPECT_EQ(s.pulses.calls.size(), 3u);
    s.pass(0.5);
    ASSERT_EQ(s.pulses.ids().back(), "a");
    s.finish();
    // From +62, 2.5 seconds reaches +64.5, still before b and c are due at +65.
    s.pass(2.5);
    EXPECT_EQ(s.pulses.calls.size(), 4u);
    s.pass(0.5);
    ASSERT_EQ(s.pulses.ids().back(), "b");
    s.finish();
    // c was due at the same time, so it starts as soon as b ends, without another timer.
    ASSERT_EQ(s.pulses.ids().back(), "c");
    s.finish();
    // b's earlier failure is replaced by Active after a successful pulse.
    EXPECT_EQ(s.controller->statuses().at("b"), "Active");
}

TEST(DriveAliveController, AChangedIntervalMakesEveryVolumeDueAtOnce) {
    Scheduler s;
    const std::vector volumes = {driveAliveVolume("a", DriveAliveMode::always),
                                 driveAliveVolume("b", DriveAliveMode::always)};
    s.controller->configure(driveAliveOn(volumes, 60), false, false);
    s.pass(0);
    s.finish();
    s.finish();
    // Both ended at time 0, so at +30 neither is due under a 60-second interval.
    s.pass(30);
    ASSERT_EQ(s.pulses.calls.size(), 2u);

    // Only the interval changes, from 60 to 120, yet both volumes become due at once and a pulses
    // again.
    s.controller->configure(driveAliveOn(volumes, 120), false, false);
    s.pass(0);
    ASSERT_EQ(s.pulses.ids(), (std::vector<std::string>{"a", "b", "a"}));
    s.finish();
    s.finish();
    // Both pulses ended at +30, so the next ones are due at +150: nothing after 119 seconds, and a
    // after 120.
    s.pass(119);
    EXPECT_EQ(s.pulses.calls.size(), 4u);
    s.pass(1);
    EXPECT_EQ(s.pulses.ids(), (std::vector<std::string>{"a", "b", "a", "b", "a"}));
}

TEST(DriveAliveController, ASettingsChangeAbandonsTheRunningBatch) {
    Scheduler s;
    const std::vector volumes = {driveAliveVolume("a", DriveAliveMode::always),
                                 driveAliveVolume("b", DriveAliveMode::always)};
    s.controller->configure(driveAliveOn(volumes, 60), false, false);
    s.pass(0);
    // Reconfiguring while a is pulsing cancels that pulse.
    s.controller->configure(driveAliveOn(volumes, 90), false, false);
    EXPECT_TRUE(s.pulses.calls.back()->cancelled);
    // The abandoned pulse's end records nothing and skips b; the new batch starts only then.
    s.finish();
    EXPECT_TRUE(s.controller->statuses().empty());
    ASSERT_EQ(s.pulses.ids(), (std::vector<std::string>{"a", "a"}));
    s.finish();
    // The new batch's a is next due 90 seconds after its pulse ended, using the new interval.
    EXPECT_EQ(s.controller->due().at("a"), s.clock.uptime() + 90);
}

TEST(DriveAliveController, WhatEndsEligibilityClearsTimerDueTimesAndStatuses) {
    struct Case {
        const char* name;
        DriveAliveSettings settings;
        bool paused;
    };
    const std::vector volumes = {driveAliveVolume("a", DriveAliveMode::always),
                                 driveAliveVolume("b", DriveAliveMode::always)};
    DriveAliveSettings disabled = driveAliveOn(volumes);
    disabled.enabled = false;
    const Case cases[] = {
        {"paused", driveAliveOn(volumes), true},
        {"disabled", disabled, false},
        {"invalid", driveAliveOn(volumes, 10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler s;
        s.controller->configure(driveAliveOn(volumes), false, false);
        s.pass(0);
        s.finish();
        s.finish();
        ASSERT_TRUE(s.controller->timerArmed());
        ASSERT_EQ(s.controller->statuses().size(), 2u);

        s.controller->configure(c.settings, false, c.paused);
        EXPECT_FALSE(s.controller->timerArmed());
        EXPECT_EQ(s.executor.scheduledTimerCount(), 0u);
        EXPECT_TRUE(s.controller->due().empty());
        EXPECT_TRUE(s.controller->statuses().empty());
        // A full hour passes with no new pulse.
        s.pass(3600);
        EXPECT_EQ(s.pulses.calls.size(), 2u);

        // Back: every eligible volume at once.
        s.controller->configure(driveAliveOn(volumes), false, false);
        s.pass(0);
        EXPECT_EQ(s.pulses.ids().back(), "a");
    }
}

TEST(DriveAliveController, PausingDuringAPulseCancelsIt) {
    Scheduler s;
    const auto settings = driveAliveOn(
        {driveAliveVolume("a", DriveAliveMode::always), driveAliveVolume("b", DriveAliveMode::always)});
    s.controller->configure(settings, false, false);
    s.pass(0);
    s.controller->configure(settings, false, true);
    EXPECT_TRUE(s.pulses.calls.back()->cancelled);
    s.finish();
    // Only a's pulse ever started, because pausing dropped the rest of the batch.
    EXPECT_EQ(s.pulses.calls.size(), 1u); // b is skipped
    EXPECT_TRUE(s.controller->statuses().empty());
    EXPECT_FALSE(s.controller->batchRunning());
    EXPECT_FALSE(s.controller->timerArmed());
}

TEST(DriveAliveController, AnIdenticalConfigurationChangesNothing) {
    Scheduler s;
    const auto settings = driveAliveOn({driveAliveVolume("a", DriveAliveMode::always)});
    s.controller->configure(settings, true, false);
    s.pass(0);
    s.finish();
    s.pass(20);
    // a ended at time 0 with a 60-second interval, so it is due at 60; the time is now 20.
    const auto due = s.controller->due();
    ASSERT_EQ(s.executor.scheduledTimerCount(), 1u);

    // Eligibility is the same too (awake makes no difference for an `always` volume).
    s.controller->configure(settings, false, false);
    s.controller->configure(settings, false, false);
    EXPECT_EQ(s.controller->due(), due);
    EXPECT_EQ(s.executor.scheduledTimerCount(), 1u);
    // 20 + 39.5 = 59.5 brings no pulse, and 60 brings one, so the repeated configure kept the
    // original due time and timer.
    s.pass(39.5);
    EXPECT_EQ(s.pulses.calls.size(), 1u);
    s.pass(0.5);
    EXPECT_EQ(s.pulses.calls.size(), 2u);
}

TEST(DriveAliveController, AfterStopNothingFiresOrRecords) {
    Scheduler s;
    const auto settings = driveAliveOn(
        {driveAliveVolume("a", DriveAliveMode::always), driveAliveVolume("b", DriveAliveMode::always)});

    // Stopped during a pulse: its end records nothing and nothing follows.
    s.controller->configure(settings, false, false);
    s.pass(0);
    s.controller->stop();
    EXPECT_TRUE(s.pulses.calls.back()->cancelled);
    s.finish();
    // A configure after stop is ignored, so c never pulses.
    s.controller->configure(driveAliveOn({driveAliveVolume("c", DriveAliveMode::always)}), false, false);
    s.pass(3600);
    EXPECT_EQ(s.pulses.calls.size(), 1u);
    EXPECT_TRUE(s.controller->statuses().empty());
    EXPECT_EQ(s.executor.scheduledTimerCount(), 0u);

    // A timer that fires after stop, or after it was replaced, does nothing.
    std::vector<std::function<void()>> fires;
    // This schedule only records fire callbacks and never disarms, so every replaced timer can
    // still be fired by hand.
    auto kept = s.make([&](double, std::function<void()> fire) {
        fires.push_back(std::move(fire));
        return std::function<void()>([] {}); // never disarms: the controller must tell stale fires
    });
    kept->configure(settings, false, false);
    s.pass(0);
    s.finish();
    s.finish();
    ASSERT_EQ(fires.size(), 1u);
    // Different settings start a new batch, which makes the first recorded timer stale.
    kept->configure(driveAliveOn({driveAliveVolume("a", DriveAliveMode::always)}), false,
                    false); // a new batch
    s.pass(0);
    s.finish();
    ASSERT_EQ(fires.size(), 2u);
    const std::size_t pulsed = s.pulses.calls.size();
    // An hour later every volume would be due, so a stale fire that acted would start a pulse.
    s.clock.advance(3600);
    fires.front()();
    s.executor.runPending();
    EXPECT_EQ(s.pulses.calls.size(), pulsed);
    kept->stop();
    // The current timer firing after stop does nothing either.
    fires.back()();
    s.executor.runPending();
    EXPECT_EQ(s.pulses.calls.size(), pulsed);
}

TEST(DriveAliveController, TheWorkerPulseReportsOnTheExecutorsThread) {
    Scheduler s;
    // The pulse runs on a worker thread and posts its completion to the executor.
    auto pulse = DriveAliveController::workerPulse(s.executor);
    std::optional<std::string> failure;
    std::thread::id reportedOn;
    for (int round = 0; round < 2; ++round) { // the second joins the first worker
        failure.reset();
        // An identifier that no mount matches, so the pulse must fail with the not-mounted error.
        pulse(driveAliveVolume("uuid:mounted-nowhere", DriveAliveMode::always),
              [&](std::exception_ptr error) {
                  reportedOn = std::this_thread::get_id();
                  try {
                      std::rethrow_exception(error);
                  } catch (const DriveAliveError& e) {
                      failure = e.errorDescription();
                  }
              });
        // A real thread reads the real mount table: wait generously, polling.
        for (int i = 0; i < 3000 && !failure; ++i) {
            s.executor.runPending();
            if (!failure)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(failure, std::optional<std::string>(notMountedText));
        // The completion ran on the test thread, inside runPending, not on the worker.
        EXPECT_EQ(reportedOn, std::this_thread::get_id());
    }
}
