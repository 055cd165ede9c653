/*
 * Tests DownloadEventTarget, which turns signals into calls of a change callback posted to the
 * executor, and NativeDownloadEvents::subscribe, which watches a real folder. A first signal is
 * delivered at once, but later signals within the latency window are merged into one delivery at
 * its end. The manual clock and executor let tests run posted work and advance timers by hand.
 */
#include "OculantServices/Downloads/NativeDownloadEvents.h"
#include "support/ManualExecutor.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

TEST(DownloadEventTarget, TellsTheFirstEventAtOnceAndCoalescesTheRestOverHalfASecond) {
    ManualClock clock;
    ManualExecutor executor(clock);
    int changes = 0;
    auto target = std::make_shared<DownloadEventTarget>(executor, [&] { ++changes; });

    target->signal();
    EXPECT_EQ(changes, 0); // told on the main thread, not in signal()
    executor.runPending();
    EXPECT_EQ(changes, 1);

    // These come right after a delivery, so they are held for a single delivery at the end of the
    // half-second window.
    for (int i = 0; i < 3; ++i)
        target->signal();
    executor.runPending();
    EXPECT_EQ(changes, 1);
    // 0.49 seconds is still inside the 0.5-second window.
    executor.advance(0.49);
    EXPECT_EQ(changes, 1);
    executor.advance(0.01);
    EXPECT_EQ(changes, 2);
    // The merged delivery left nothing pending, so no further call follows.
    executor.advance(1); // nothing more was pending
    EXPECT_EQ(changes, 2);

    target->signal(); // after a quiet spell: at once again
    executor.runPending();
    EXPECT_EQ(changes, 3);

    // This signal falls in the window after the last delivery, so it waits on a timer.
    target->signal();
    executor.runPending();
    // Cancel drops that waiting timer, and the signal after it is ignored, so the count stays 3
    // and no timer remains.
    target->cancel();
    target->signal();
    executor.advance(1);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(executor.scheduledTimerCount(), 0u);
}

TEST(NativeDownloadEvents, ReportsChangesInTheFolderAndItsEnd) {
    ManualClock clock;
    ManualExecutor executor(clock);
    TempDir parent;
    const auto folder = parent / "Downloads";
    std::filesystem::create_directory(folder);

    // A missing folder cannot be watched, so subscribe returns no cancel function.
    EXPECT_FALSE(NativeDownloadEvents::subscribe(parent / "missing", [] {}, executor));

    int changes = 0;
    auto cancel = NativeDownloadEvents::subscribe(folder, [&] { ++changes; }, executor);
    ASSERT_TRUE(cancel);
    writeFile(folder / "film.crdownload", "1");
    // Events come from the real file system on another thread, so the test runs posted work until
    // the first delivery arrives.
    ASSERT_TRUE(executor.runPendingUntil([&] { return changes >= 1; }));
    // Advancing one latency flushes any merged delivery still waiting, so the count below starts
    // clean.
    executor.advance(DownloadEventTarget::latency);

    const int before = changes;
    // Removing the watched folder itself is reported as a change too.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(executor.runPendingUntil([&] { return changes > before; }));
    (*cancel)();
}

TEST(NativeDownloadEvents, NothingIsToldAfterCancelling) {
    ManualClock clock;
    ManualExecutor executor(clock);
    TempDir folder;
    int changes = 0;
    auto cancel = NativeDownloadEvents::subscribe(folder.path(), [&] { ++changes; }, executor);
    ASSERT_TRUE(cancel);
    writeFile(folder / "a.part", "1");
    (*cancel)();
    writeFile(folder / "b.part", "1");
    // Events already read when it was cancelled are dropped too. Only a delivery could end this
    // wait early.
    EXPECT_FALSE(executor.runPendingUntil([&] { return changes > 0; }, 0.2));
    // Advancing past the latency would run any timer a dropped event had left.
    executor.advance(1);
    EXPECT_EQ(changes, 0);
}
