/*
 * Tests how the control feature answers closed-lid permission requests, using the fixture's fake
 * permission manager (`closedLidPermission`), whose busy flag, state, results and error texts the
 * tests set and whose calls it records. Each case makes a fresh fixture and model, begins it, runs
 * the executor's pending work, sends one request through `f.control`, and checks the reply and the
 * model's status line. The `helper*` actions are answered like their lid-permission counterparts,
 * with the deprecation note added to the message.
 */
#include "OculantControl/Protocol/ControlAction.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

using Result = ClosedLidPermissionManaging::Result;
using State = ClosedLidPermissionState;

// Builds a request with only the action set; every other field keeps its default.
ControlRequest plainRequest(ControlAction action) {
    ControlRequest made;
    made.action = action;
    return made;
}

} // namespace

TEST(ControlFeatureLidPermission, AChangeInProgressRefusesChangesButNotStatus) {
    using A = ControlAction;
    // Starts with a space because it is appended straight after a sentence's full stop, e.g.
    // "...still running." + note.
    const std::string note = " oculant helper is deprecated. Use oculant lid-permission.";
    struct Case {
        ControlAction action;
        bool ok;
        std::optional<std::string> code;
        std::string message;
    };
    // While the manager is busy, install and remove (and their helper aliases) are refused with
    // "unavailable"; the status actions still succeed and report the current state.
    const Case cases[] = {
        {A::lidPermissionInstall, false, "unavailable", "Closed-lid permission setup is still running."},
        {A::lidPermissionRemove, false, "unavailable", "Closed-lid permission setup is still running."},
        {A::helperSetup, false, "unavailable", "Closed-lid permission setup is still running." + note},
        {A::helperRemove, false, "unavailable", "Closed-lid permission setup is still running." + note},
        {A::lidPermissionStatus, true, std::nullopt, "Closed-lid permission is set up."},
        {A::helperStatus, true, std::nullopt, "Closed-lid permission is set up." + note},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        auto model = f.make();
        model->begin();
        // Finishes the work that `begin` posted before the call record is cleared, so the check
        // below sees only what this request caused.
        f.executor.runPending();
        f.closedLidPermission->calls.clear();
        f.closedLidPermission->isBusy = true;
        f.closedLidPermission->permission = State::ready;
        const auto reply = f.control(*model, plainRequest(c.action));
        EXPECT_EQ(reply.ok, c.ok) << reply.message.value_or("");
        EXPECT_EQ(reply.code, c.code) << c.message;
        EXPECT_EQ(reply.message, c.message);
        // The reply spells the permission state as "ready" whether the request was refused or
        // answered.
        EXPECT_EQ(reply.lidPermission, "ready") << c.message;
        EXPECT_TRUE(reply.snapshot.has_value());
        // A status request asks the manager for one refresh; a refused change calls it not at all,
        // so `lidPermissionInstall` expects an empty list.
        EXPECT_EQ(f.closedLidPermission->calls,
                  c.ok ? std::vector<std::string>{"refresh"} : std::vector<std::string>{})
            << c.message;
    }
}

TEST(ControlFeatureLidPermission, SetUpAndRemovalRepliesAndTheStatusLine) {
    using A = ControlAction;
    struct Case {
        const char* name;
        ControlAction action;
        Result result;
        std::optional<std::string> error;
        bool ok;
        std::optional<std::string> code;
        std::string message;
    };
    // A cancel is ok but carries the code "cancelled". A failure uses the manager's error text,
    // or, when there is none (the last case), falls back to the status text, because the
    // permission stays ready.
    const Case cases[] = {
        {"set up", A::lidPermissionInstall, Result::done, std::nullopt, true, std::nullopt,
         "Closed-lid permission is set up."},
        {"set up cancelled", A::lidPermissionInstall, Result::cancelled, std::nullopt, true, "cancelled",
         "Cancelled. Nothing changed."},
        {"set up failed", A::lidPermissionInstall, Result::failed, "The administrator prompt timed out.", false,
         "permissionFailure", "The administrator prompt timed out."},
        {"removed", A::lidPermissionRemove, Result::done, std::nullopt, true, std::nullopt,
         "Closed-lid is off and the permission has been removed."},
        {"removal cancelled", A::lidPermissionRemove, Result::cancelled, std::nullopt, true, "cancelled",
         "Cancelled. Nothing changed."},
        {"removal failed without a text", A::lidPermissionRemove, Result::failed, std::nullopt, false,
         "permissionFailure", "Closed-lid permission is set up."},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        auto model = f.make();
        model->begin();
        f.executor.runPending();
        // Puts an earlier text on the status line, so the check at the end shows that every
        // outcome replaces it: with the error on failure, and with nothing otherwise.
        model->setMessage("An earlier message.");
        f.closedLidPermission->permission = State::ready;
        // Both results and both errors get the same values, so one table serves install and remove
        // alike; only the pair that the action uses matters.
        f.closedLidPermission->installResult = f.closedLidPermission->removeResult = c.result;
        f.closedLidPermission->installError = f.closedLidPermission->removeError = c.error;
        const auto reply = f.control(*model, plainRequest(c.action));
        EXPECT_EQ(reply.ok, c.ok) << c.name;
        EXPECT_EQ(reply.code, c.code) << c.name;
        EXPECT_EQ(reply.message, c.message) << c.name;
        // None of these replies carries an app PID.
        EXPECT_FALSE(reply.appPID.has_value()) << c.name;
        // The status line shows the permission's failure text, and nothing after a success.
        EXPECT_EQ(model->message(), c.error) << c.name;
    }
}
