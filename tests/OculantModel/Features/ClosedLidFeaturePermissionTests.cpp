/*
 * Tests the permission side of the closed-lid feature: removing the permission through a control
 * request, restoring normal sleep, and the one-time notice shown when an approval no longer
 * applies. Each case builds a fresh ModelFixture and reads the fakes' call logs (closedLid,
 * closedLidPermission, helperMigration) to see what the feature asked for and in which order.
 * Saved state files drive the start-up cases.
 */
#include "OculantControl/Package/PackageHandoffStore.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"
#include "support/AppModelFixture.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using Result = ClosedLidPermissionManaging::Result;
using State = ClosedLidPermissionState;

// A control request with only its action set; every other field keeps its default.
ControlRequest lidRequest(ControlAction action) {
    ControlRequest made;
    made.action = action;
    return made;
}

// Compared whole against the model's message; the escape is an arrow character.
const std::string notice = "Closed-lid mode now uses a one-time administrator approval instead of a helper. Set it "
                           "up in Settings \u2192 Closed Lid.";

} // namespace

TEST(ClosedLidFeaturePermission, RemovalTurnsClosedLidOffFirstAndKeepsTheRuleWhenThatFails) {
    // The same removal runs once with a working disable and once with a failing one.
    for (const bool disableFails : {false, true}) {
        ModelFixture f;
        auto model = f.make();
        model->begin();
        f.executor.runPending();
        model->holds().start(3600, false);
        const UUID id = model->engine().holds().back().id;
        std::optional<std::string> enabled;
        // Only the hold is given; the remaining fields' defaults turn closed lid on, as the
        // assertions after it show.
        model->closedLid().set({.hold = id}, [&](std::optional<ClosedLidFailure> failure) {
            enabled = failure ? failure->text : "ok";
        });
        f.executor.runPending();
        ASSERT_EQ(enabled, "ok");
        ASSERT_TRUE(model->engine().holds().back().wantsClosedLid());
        // The permission reads ready, so the removal has a rule to remove.
        f.closedLidPermission->permission = State::ready;
        if (disableFails)
            f.closedLid->disableFailure = ClosedLidFailure::failed("macOS hasn't confirmed closed-lid is off.");

        // Removal turns closed lid off first. The hold's flag is cleared in memory and in the file
        // in both runs, but the rule is removed only when the disable succeeded.
        const auto reply = f.control(*model, lidRequest(ControlAction::lidPermissionRemove));
        // No hold asks for closed lid any more, and the holds file says so.
        EXPECT_FALSE(model->engine().holds().back().wantsClosedLid());
        EXPECT_FALSE(f.savedHolds().holds.back().wantsClosedLid());
        // At least one disable, since the feature may ask more than once.
        EXPECT_GE(std::count(f.closedLid->calls.begin(), f.closedLid->calls.end(), "disable"), 1);
        const bool removed = std::count(f.closedLidPermission->calls.begin(), f.closedLidPermission->calls.end(),
                                        "remove") == 1;
        EXPECT_EQ(removed, !disableFails);
        EXPECT_EQ(reply.ok, !disableFails);
        if (disableFails) {
            // A failing disable fails the reply with the controller's own text under the
            // permissionFailure code.
            EXPECT_EQ(reply.code, "permissionFailure");
            EXPECT_EQ(reply.message, "macOS hasn't confirmed closed-lid is off.");
        }
    }
}

TEST(ClosedLidFeaturePermission, RestoringNormalSleepSettlesTheHelpersRecord) {
    struct Case {
        Result result;
        std::optional<std::string> error;
        bool settles;
    };
    // Only done settles the helper migration's record. Failed leaves its error as the message, and
    // cancelled clears the message without settling.
    const Case cases[] = {
        {Result::done, std::nullopt, true},
        {Result::failed, "macOS hasn't confirmed normal sleep yet. Try again.", false},
        {Result::cancelled, std::nullopt, false},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        auto model = f.make();
        model->begin();
        f.executor.runPending();
        // A message set beforehand shows that every result replaces it.
        model->setMessage("Removed the old background helper, but it left sleep turned off.");
        f.closedLidPermission->restoreResult = c.result;
        f.closedLidPermission->restoreError = c.error;
        bool done = false;
        model->closedLid().restoreNormalSleep([&] { done = true; });
        // The callback has run before any executor work is drained.
        EXPECT_TRUE(done);
        EXPECT_EQ(model->message(), c.error);
        EXPECT_EQ(f.helperMigration->calls.back() == "sleepRestored", c.settles);
    }
}

TEST(ClosedLidFeaturePermission, TheNoticeThatTheHelperApprovalNoLongerAppliesComesOnce) {
    struct Case {
        const char* name;
        bool approved;
        std::optional<State> state;
        bool shown;
    };
    // The notice needs an earlier approval and a permission that is not ready or not yet checked;
    // ready, or another rule, suppresses it.
    const Case cases[] = {
        {"approved, permission not set up", true, State::notInstalled, true},
        {"approved, not checked", true, std::nullopt, true},
        {"approved, ready", true, State::ready, false},
        {"approved, another rule", true, State::allowedByOtherRule, false},
        {"never approved", false, State::notInstalled, false},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        // The marker file records that the notice was shown, which keeps the second start from
        // showing it again.
        const auto marker = f.state / "helper-approval-notice-shown";
        for (int start = 0; start < 2; ++start) {
            // The same update handoff is saved before each start, so the second start meets the
            // same conditions.
            PackageHandoffStore(f.state.path())
                .save(PackageHandoff(PackageIntent::update, "/Applications/Oculant.app", f.clock.now(), c.approved));
            auto model = f.make();
            f.closedLidPermission->permission = c.state;
            model->begin();
            f.executor.runPending();
            // Only the first start that meets the conditions shows it.
            EXPECT_EQ(model->message() == notice, c.shown && start == 0) << c.name << " start " << start;
        }
        // The marker exists exactly in the cases where the notice was shown.
        EXPECT_EQ(std::filesystem::exists(marker), c.shown) << c.name;
    }
}
