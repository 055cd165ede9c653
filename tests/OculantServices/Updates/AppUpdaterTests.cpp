/*
 * Exercises the update coordinator against a fake driver that records each call as a string, with
 * the model's activity supplied through a closure the fixture controls. The tests move that
 * activity between idle and busy states and call refreshActivity. They then check when the driver
 * starts, whether checks are allowed or refused with an UpdateError, how a postponed installation
 * waits for idle and runs once, and which status sentence or error message results. Driver
 * announcements feed back into whether a check can run and whether automatic checks are on.
 */
#include "OculantServices/Updates/AppUpdater.h"

#include "support/FakeUpdateDriver.h"

#include <gtest/gtest.h>

#include <memory>

using namespace oculant;
using namespace oculant::test;

namespace {

constexpr const char* idleText =
    "You choose when to download and install updates. Timers keep their original deadlines.";
constexpr const char* waitingText = "Waiting for closed-lid mode and permission changes to finish.";
constexpr const char* installingText = "Installing the update. Oculant will reopen when it's ready.";

// A coordinator over a fake driver, reading an activity the test sets; counts change notices.
struct UpdaterFixture {
    // Read through the activity closure whenever the coordinator asks; assigning it does not tell
    // the coordinator, which is why become also calls refreshActivity.
    UpdateActivity activity = UpdateActivity::idle;
    // Borrowed from the driver that updater owns after the move, so it is valid only while updater
    // lives.
    FakeUpdateDriver* driver = nullptr;
    std::unique_ptr<AppUpdater> updater;
    // Counts onChange calls, so a test can see that a refresh told its listener something.
    int changes = 0;

    UpdaterFixture() {
        auto made = std::make_unique<FakeUpdateDriver>();
        driver = made.get();
        updater = std::make_unique<AppUpdater>(std::move(made));
        updater->activity = [this] { return activity; };
        updater->onChange = [this] { ++changes; };
    }
    // The model changed and the coordinator reads the activity again.
    void become(UpdateActivity next) {
        activity = next;
        updater->refreshActivity();
    }
};

} // namespace

// With a null driver, start and checkForUpdates do nothing, and the status names the disabled
// build rather than an error.
TEST(AppUpdater, WithoutADriverNothingStartsAndTheStatusSaysSo) {
    AppUpdater updater(nullptr);
    updater.activity = [] { return UpdateActivity::idle; };
    updater.start();
    updater.checkForUpdates();
    EXPECT_FALSE(updater.isAvailable());
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(updater.started());
    EXPECT_EQ(updater.statusText(), "Updates aren't enabled in this test build.");
}

TEST(AppUpdater, StartsTheDriverOnceTheModelIsIdle) {
    UpdaterFixture f;
    // Assigning without become and refreshing by hand shows that a refresh before start reaches no
    // driver call.
    f.activity = UpdateActivity::closedLid;
    f.updater->refreshActivity();
    EXPECT_TRUE(f.driver->calls.empty()); // nothing before start()
    f.updater->start();
    EXPECT_TRUE(f.driver->calls.empty());
    EXPECT_FALSE(f.updater->canCheckForUpdates());
    EXPECT_EQ(f.updater->statusText(), AppUpdater::refusalText);

    // start only took note while busy; the first refresh that sees idle starts the driver, and a
    // second idle refresh does not start it again.
    f.become(UpdateActivity::idle);
    EXPECT_EQ(f.driver->calls, std::vector<std::string>{"start"});
    EXPECT_TRUE(f.updater->started());
    EXPECT_TRUE(f.updater->canCheckForUpdates());
    EXPECT_GT(f.changes, 0);
    f.become(UpdateActivity::idle);
    EXPECT_EQ(f.driver->calls, std::vector<std::string>{"start"}); // once
}

TEST(AppUpdater, TheFirstCheckStartsTheDriverAndAFailedStartIsRetried) {
    UpdaterFixture f;
    f.driver->startFailure = "The update feed isn't reachable.";
    // A failed start leaves the coordinator unstarted and shows the driver's failure text as the
    // status.
    f.updater->start();
    EXPECT_FALSE(f.updater->started());
    EXPECT_EQ(f.updater->statusText(), "The update feed isn't reachable.");
    // Idle and not started: a check may start it.
    EXPECT_TRUE(f.updater->canCheckForUpdates());

    f.driver->startFailure.reset();
    // The check first retries the start, so the calls read start, start, check; the successful
    // start clears the error and restores the idle sentence.
    f.updater->checkForUpdates();
    EXPECT_EQ(f.driver->calls, (std::vector<std::string>{"start", "start", "check"}));
    EXPECT_EQ(f.updater->errorMessage(), std::nullopt);
    EXPECT_EQ(f.updater->statusText(), idleText);

    // The driver cannot check while its own check runs.
    f.driver->announce(false);
    EXPECT_FALSE(f.updater->canCheckForUpdates());
    f.updater->checkForUpdates();
    EXPECT_EQ(f.driver->calls.size(), 3u);
}

TEST(AppUpdater, PostponesAnInstallationUntilIdleAndBlocksNewWorkMeanwhile) {
    UpdaterFixture f;
    f.updater->start();
    f.activity = UpdateActivity::closedLid;
    int firstInstalls = 0;
    int secondInstalls = 0;
    // True means the installation was kept for later because the activity is not idle; a second
    // handler replaces the first, so only secondInstalls can ever count.
    EXPECT_TRUE(f.updater->postponeInstallation([&] { ++firstInstalls; }));
    EXPECT_TRUE(f.updater->postponeInstallation([&] { ++secondInstalls; })); // replaces the first
    f.updater->refreshActivity();
    EXPECT_EQ(f.updater->statusText(), waitingText);
    // While an installation waits, new work is not blocked, but checks are refused.
    EXPECT_FALSE(f.updater->blocksNewWork());
    EXPECT_THROW(f.updater->mayCheckForUpdates(), UpdateError);

    // Recovering is still not idle, so the kept handler waits; only the switch to idle runs it,
    // and only once, even when idle is refreshed again.
    f.become(UpdateActivity::recovering);
    EXPECT_EQ(secondInstalls, 0);
    f.become(UpdateActivity::idle);
    EXPECT_EQ(firstInstalls, 0);
    EXPECT_EQ(secondInstalls, 1);
    // From the moment the installation runs until updateFinished, new work is blocked and the
    // installing sentence shows.
    EXPECT_TRUE(f.updater->blocksNewWork());
    EXPECT_EQ(f.updater->statusText(), installingText);
    f.become(UpdateActivity::idle);
    EXPECT_EQ(secondInstalls, 1);

    f.updater->updateFinished(std::nullopt);
    EXPECT_FALSE(f.updater->blocksNewWork());
    EXPECT_EQ(f.updater->statusText(), idleText);
}

TEST(AppUpdater, AnInstallationWhileIdleGoesAheadAtOnce) {
    UpdaterFixture f;
    f.updater->start();
    // When idle, postponeInstallation returns false and keeps nothing, so the handler must never
    // run; the installation goes ahead at once and blocks both new work and checks.
    EXPECT_FALSE(f.updater->postponeInstallation([] { ADD_FAILURE() << "kept"; }));
    EXPECT_TRUE(f.updater->blocksNewWork());
    EXPECT_FALSE(f.updater->canCheckForUpdates());
}

TEST(AppUpdater, ChecksAreRefusedWithTheCoordinatorsErrorUnlessIdle) {
    // Every non-idle activity gets the same refusal: the coordinator's domain, code 1 and the
    // refusal text as what().
    for (const auto activity : {UpdateActivity::starting, UpdateActivity::closedLid, UpdateActivity::helperChange,
                                UpdateActivity::recovering}) {
        UpdaterFixture f;
        f.activity = activity;
        try {
            f.updater->mayCheckForUpdates();
            ADD_FAILURE() << "allowed";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.domain(), "OculantUpdates");
            EXPECT_EQ(error.code(), 1);
            EXPECT_STREQ(error.what(), AppUpdater::refusalText);
        }
    }
    UpdaterFixture f;
    EXPECT_NO_THROW(f.updater->mayCheckForUpdates());
    // After updateWillRelaunch even an idle coordinator refuses checks.
    f.updater->updateWillRelaunch();
    EXPECT_THROW(f.updater->mayCheckForUpdates(), UpdateError);
}

TEST(AppUpdater, StatusSentencesFollowTheCycle) {
    UpdaterFixture f;
    f.updater->start();
    f.updater->updateAvailable();
    EXPECT_EQ(f.updater->statusText(), "An update is available. Review it when you're ready.");

    struct Case {
        std::optional<UpdateError> error;
        std::optional<std::string> message;
    };
    // Three ways a cycle can end: no error; the coordinator's own refusal, which is not shown as a
    // message; and a driver error, whose text becomes both the message and the status.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {UpdateError("OculantUpdates", 1, AppUpdater::refusalText), std::nullopt},
        {UpdateError("Framework", 2001, "The update is damaged."), "The update is damaged."},
    };
    for (const auto& c : cases) {
        f.updater->updateAvailable();
        f.updater->updateFinished(c.error);
        EXPECT_EQ(f.updater->errorMessage(), c.message);
        EXPECT_FALSE(f.updater->hasUpdate());
        EXPECT_EQ(f.updater->statusText(), c.message.value_or(idleText));
    }
    // An error shows until the next check, which clears it.
    f.updater->checkForUpdates();
    EXPECT_EQ(f.updater->errorMessage(), std::nullopt);
}

TEST(AppUpdater, AutomaticChecksMirrorTheDriver) {
    UpdaterFixture f;
    // setAutomaticChecks is forwarded to the driver, recorded as automaticChecks:true; the getter
    // then follows the driver's own value on its next announcement, turning false without another
    // forwarded call.
    f.updater->setAutomaticChecks(true);
    EXPECT_TRUE(f.updater->automaticallyChecksForUpdates());
    f.driver->automaticChecks = false;
    f.driver->announce(f.driver->canCheck);
    EXPECT_FALSE(f.updater->automaticallyChecksForUpdates());
    EXPECT_EQ(f.driver->calls, std::vector<std::string>{"automaticChecks:true"});
}
