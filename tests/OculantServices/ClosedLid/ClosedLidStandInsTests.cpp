#include "OculantCore/ClosedLid/Service/ClosedLidPolicy.h"
#include "OculantServices/ClosedLid/UnavailableHelperMigration.h"
#include "OculantServices/ClosedLid/UnavailableClosedLid.h"
#include "OculantServices/ClosedLid/UnavailableClosedLidPermission.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(UnavailableClosedLid, RefusesToEnableAndEndsAtOnce) {
    UnavailableClosedLid closedLid;
    using Operation = std::function<void(ClosedLidControlling::Completion)>;
    struct Case {
        const char* name;
        Operation run;
        std::optional<ClosedLidFailure> answer;
    };
    const Case cases[] = {
        {"enable", [&](auto done) { closedLid.enable(ClosedLidPolicy{}, done); },
         ClosedLidFailure::failed("The helper isn't ready to enable.")},
        {"heartbeat", [&](auto done) { closedLid.heartbeat(done); },
         ClosedLidFailure::failed("Enable closed-lid again to continue.")},
        {"disable", [&](auto done) { closedLid.disable(done); }, std::nullopt},
        {"sleepNow", [&](auto done) { closedLid.sleepNow(done); }, std::nullopt},
        {"refresh", [&](auto done) { closedLid.refresh(done); }, std::nullopt},
    };
    for (const auto& c : cases) {
        int answers = 0;
        // Starts as a non-empty failure so that a nullopt answer can be told apart from no answer
        // at all.
        std::optional<ClosedLidFailure> answer = ClosedLidFailure::failed("none yet");
        c.run([&](std::optional<ClosedLidFailure> error) {
            ++answers;
            answer = std::move(error);
        });
        // Checked right after run, so the one answer must be synchronous.
        EXPECT_EQ(answers, 1) << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
    }
    closedLid.invalidate();
    EXPECT_FALSE(closedLid.state().has_value());
    EXPECT_FALSE(closedLid.busy());
    EXPECT_FALSE(closedLid.hasLease());
}

TEST(UnavailableClosedLidPermission, StaysUncheckedAndSaysWhyItCannotChange) {
    using Result = ClosedLidPermissionManaging::Result;
    UnavailableClosedLidPermission permission;
    bool refreshed = false;
    permission.refresh([&] { refreshed = true; });
    // Refresh completes before returning.
    EXPECT_TRUE(refreshed);
    EXPECT_FALSE(permission.lastError().has_value());

    std::optional<Result> result;
    permission.install([&](Result r) { result = r; });
    EXPECT_EQ(result, Result::failed);
    // Install fails and leaves this reason.
    EXPECT_EQ(permission.lastError(), "Closed-lid permission can't be set up on this system yet.");

    // Cleared so the next check cannot pass on install's leftover answer.
    result.reset();
    permission.remove([&](Result r) { result = r; });
    EXPECT_EQ(result, Result::failed);
    // Remove overwrites lastError with its own reason.
    EXPECT_EQ(permission.lastError(), "Closed-lid permission can't be removed on this system yet.");
    EXPECT_FALSE(permission.state().has_value());
    EXPECT_FALSE(permission.busy());
}

TEST(UnavailableHelperMigration, APassFindsNothingAndRecordsNothing) {
    UnavailableHelperMigration migration;
    int done = 0;
    // The pass completes once, synchronously, and leaves nothing running.
    migration.run([&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(migration.running());
    EXPECT_FALSE(migration.record().has_value());
}
