/*
 * Tests DownloadMonitor, which watches a download target through four injected functions supplied
 * by the Harness: a scanner, a file-event subscription, a clock and a finish callback. Start
 * checks the quiet period and subscribes, then scans. Each completed scan either moves the quiet
 * deadline, when the snapshot changed, or leaves it alone. The tick's scan after the deadline ends
 * the watch. Events during a running scan queue at most one rescan, and stop cancels the scan and
 * the subscription so that no later outcome is reported.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Downloads/DownloadMonitor.h"
#include "OculantPlatform/Foundation/Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

using namespace oculant;

namespace {

using Mode = DownloadTarget::Mode;

// Scans, file events and the clock, all by hand.
struct Harness {
    // One requested scan: completion is what the monitor handed the scanner, and cancelled becomes
    // true when the monitor calls the cancel function returned for it.
    struct Scan {
        DownloadReadCompletion completion;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Scan>> scans;
    std::function<void()> changed;
    bool subscriptionRefused = false;
    int subscriptions = 0;
    int cancelledSubscriptions = 0;
    // The clock starts at 100, so a first deadline is 100 plus the quiet period, e.g. 110 for 10
    // seconds.
    double now = 100;
    // One entry per finish callback: nullopt for a download that completed normally, a string for
    // the reason the watch ended.
    std::vector<std::optional<std::string>> finishes;

    std::shared_ptr<DownloadMonitor> make(double quietSeconds = 10, DownloadTarget target = {"/d", Mode::folder}) {
        return DownloadMonitor::create(
            std::move(target), quietSeconds,
            [this](const DownloadTarget&, DownloadReadCompletion completion) {
                // The cancel function captures this scan's own record, so cancelling marks this
                // scan and no other.
                auto scan = std::make_shared<Scan>(Scan{std::move(completion)});
                scans.push_back(scan);
                return [scan] { scan->cancelled = true; };
            },
            [this](const std::filesystem::path&, std::function<void()> callback)
                -> std::optional<std::function<void()>> {
                // A refused subscription returns nullopt, which start must turn into the
                // InputError checked in the first test.
                if (subscriptionRefused)
                    return std::nullopt;
                ++subscriptions;
                // Only the latest callback is kept, so h.changed() simulates a file event for the
                // most recent subscription.
                changed = std::move(callback);
                return [this] { ++cancelledSubscriptions; };
            },
            [this] { return now; },
            [this](std::optional<std::string> message) { finishes.push_back(std::move(message)); });
    }

    // Completes the latest scan.
    void complete(DownloadReadOutcome outcome) {
        // ASSERT in a void helper returns from complete only, not from the calling test.
        ASSERT_FALSE(scans.empty());
        // Always the newest scan, so tests that queue rescans complete them in the order they
        // started.
        scans.back()->completion(std::move(outcome));
    }
};

// One partial file whose size is the only varying field, so equal sizes give equal snapshots and
// different sizes a change.
DownloadSnapshot snapshotOf(std::uint64_t size) {
    return {{{"/d/film.crdownload", DownloadFileState{size, Date{1000}, 1, 2}}}};
}

// A FileError of the missing kind with ENOENT, the failure a vanished target produces.
std::exception_ptr missingDownload() {
    return std::make_exception_ptr(FileError(FileError::Kind::missing, ENOENT, "Read /d/film: No such file or directory"));
}

} // namespace

// Bounds 5 and 3600 are inclusive. NaN compares false both ways, so the test expects it refused
// like infinity and the values just outside the range.
TEST(DownloadMonitor, StartValidatesTheQuietPeriodAndTheSubscription) {
    const std::string range = "Choose an inactivity interval from 5 seconds to 1 hour.";
    const std::pair<double, bool> periods[] = {
        {5, true}, {3600, true}, {4.9, false}, {3600.5, false},
        {std::numeric_limits<double>::infinity(), false}, {std::nan(""), false},
    };
    for (const auto& [seconds, accepted] : periods) {
        Harness h;
        auto monitor = h.make(seconds);
        if (accepted) {
            EXPECT_NO_THROW(monitor->start()) << seconds;
        } else {
            try {
                monitor->start();
                ADD_FAILURE() << "accepted " << seconds;
            } catch (const InputError& error) {
                EXPECT_EQ(error.text(), range);
            }
        }
        // A refused period leaves the monitor inactive, with no subscription and no scan.
        EXPECT_EQ(monitor->active(), accepted) << seconds;
        EXPECT_EQ(h.subscriptions, accepted ? 1 : 0) << seconds;
        EXPECT_EQ(h.scans.size(), accepted ? 1u : 0u) << seconds;
        // A second start of an active monitor does nothing.
        if (accepted) {
            monitor->start();
            EXPECT_EQ(h.subscriptions, 1);
        }
    }

    Harness h;
    h.subscriptionRefused = true;
    // Subscription refused with a valid default period of 10 seconds.
    auto monitor = h.make();
    try {
        monitor->start();
        ADD_FAILURE() << "started without a subscription";
    } catch (const InputError& error) {
        EXPECT_EQ(error.text(), "Couldn't watch this download. Choose a local file or folder you can read.");
    }
    EXPECT_FALSE(monitor->active());
    // No scan ran, so the subscription is made before the first scan.
    EXPECT_TRUE(h.scans.empty());
}

TEST(DownloadMonitor, EndsOnceTheQuietPeriodPassesWithoutChange) {
    Harness h;
    auto monitor = h.make(10);
    monitor->start();
    // First snapshot at time 100 with a 10-second period: deadline 100 + 10 = 110.
    h.complete(snapshotOf(100));
    EXPECT_EQ(monitor->quietDeadline(), 110);

    // Growth restarts the quiet period; an unchanged scan does not move it.
    h.now = 105;
    monitor->requestRefresh();
    // At 105 the size grows from 100 to 200, so the deadline becomes 105 + 10 = 115.
    h.complete(snapshotOf(200));
    EXPECT_EQ(monitor->quietDeadline(), 115);
    h.now = 112;
    monitor->requestRefresh();
    // At 112 the size is unchanged at 200, so the deadline stays at 115 rather than 122.
    h.complete(snapshotOf(200));
    EXPECT_EQ(monitor->quietDeadline(), 115);
    EXPECT_TRUE(h.finishes.empty());

    // The tick only scans once the deadline has passed.
    const std::size_t scansBefore = h.scans.size();
    // Now is 112, before 115: no scan.
    monitor->refreshIfQuiet();
    EXPECT_EQ(h.scans.size(), scansBefore);
    h.now = 115;
    // At exactly 115 the deadline counts as passed.
    monitor->refreshIfQuiet();
    ASSERT_EQ(h.scans.size(), scansBefore + 1);
    monitor->refreshIfQuiet(); // a scan runs: nothing queued
    EXPECT_FALSE(monitor->needsRefresh());
    // This post-deadline scan is unchanged, so the watch finishes normally, goes inactive and
    // cancels its subscription once.
    h.complete(snapshotOf(200));
    EXPECT_EQ(h.finishes, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_FALSE(monitor->active());
    EXPECT_EQ(h.cancelledSubscriptions, 1);
}

TEST(DownloadMonitor, ScanOutcomesFollowTheCompletionRule) {
    const std::string ended = "Download watch ended: ";
    struct Case {
        const char* name;
        DownloadTarget target;
        // When set, this snapshot completes the first scan, and requestRefresh then starts the
        // scan that receives the outcome.
        std::optional<DownloadSnapshot> first; // recorded before the outcome
        DownloadReadOutcome outcome;
        std::optional<std::string> message;
    };
    const DownloadTarget folder{"/d", Mode::folder};
    const DownloadTarget file{"/d/film.crdownload", Mode::file};
    // An empty folder at the first scan is an error, but empty after partial items were seen is a
    // normal end. A missing file target after a first sighting ends normally, yet is an error at
    // the first scan. A missing folder is always an error, and any other failure passes its text
    // after the prefix.
    const Case cases[] = {
        {"no partial items at all", folder, std::nullopt, DownloadSnapshot{},
         "No partial downloads were found in that folder."},
        {"the last partial item went away", folder, snapshotOf(1), DownloadSnapshot{}, std::nullopt},
        {"a file target moved to its final name", file, snapshotOf(1), missingDownload(), std::nullopt},
        {"a file target gone at the first scan", file, std::nullopt, missingDownload(),
         ended + "Read /d/film: No such file or directory"},
        {"a missing folder", folder, snapshotOf(1), missingDownload(), ended + "Read /d/film: No such file or directory"},
        {"any other failure", folder, snapshotOf(1),
         std::make_exception_ptr(InputError("Choose a regular file or download folder, without symbolic links.")),
         ended + "Choose a regular file or download folder, without symbolic links."},
    };
    for (const auto& c : cases) {
        Harness h;
        auto monitor = h.make(10, c.target);
        monitor->start();
        if (c.first) {
            h.complete(*c.first);
            // Starts the second scan, so complete below delivers the outcome to it.
            monitor->requestRefresh();
        }
        h.complete(c.outcome);
        EXPECT_EQ(h.finishes, (std::vector<std::optional<std::string>>{c.message})) << c.name;
        EXPECT_FALSE(monitor->active()) << c.name;
    }
}

TEST(DownloadMonitor, EventsDuringAScanGiveExactlyOneFollowUpScan) {
    Harness h;
    auto monitor = h.make(10);
    monitor->start();
    ASSERT_EQ(h.scans.size(), 1u);
    // Five events while the first scan runs.
    for (int i = 0; i < 5; ++i)
        h.changed();
    // No scan starts while one is running; the events only set the rescan flag.
    EXPECT_EQ(h.scans.size(), 1u);
    EXPECT_TRUE(monitor->needsRefresh());

    // The finished scan starts exactly one follow-up scan for all five events and clears the flag.
    h.complete(snapshotOf(1));
    EXPECT_EQ(h.scans.size(), 2u);
    EXPECT_FALSE(monitor->needsRefresh());
    // An empty scan with a rescan queued waits for that rescan.
    h.changed();
    // An empty result after a partial item was seen would end the watch, but a queued rescan runs
    // first.
    h.complete(DownloadSnapshot{});
    EXPECT_TRUE(h.finishes.empty());
    ASSERT_EQ(h.scans.size(), 3u);
    // The rescan sees the item again, so the watch goes on and nothing more is queued.
    h.complete(snapshotOf(1));
    EXPECT_EQ(h.scans.size(), 3u);
    EXPECT_TRUE(h.finishes.empty());
}

TEST(DownloadMonitor, NothingArrivesAfterStop) {
    Harness h;
    std::weak_ptr<DownloadMonitor> weak;
    {
        auto monitor = h.make(10);
        weak = monitor;
        monitor->start();
        h.changed();
        // Stop cancels the running scan and the subscription, and drops the rescan queued by the
        // event just before.
        monitor->stop();
        EXPECT_TRUE(h.scans.back()->cancelled);
        EXPECT_EQ(h.cancelledSubscriptions, 1);
        EXPECT_FALSE(monitor->needsRefresh());

        // A late outcome of the cancelled scan, a late event and the tick change nothing.
        h.complete(snapshotOf(1));
        h.changed();
        monitor->refreshIfQuiet();
        EXPECT_EQ(h.scans.size(), 1u);
        // The late outcome was not recorded as a snapshot.
        EXPECT_FALSE(monitor->snapshot());
        EXPECT_TRUE(h.finishes.empty());
    }
    // Gone monitors are told nothing either.
    EXPECT_TRUE(weak.expired());
    h.changed();
    // Calling them after the monitor is destroyed reports nothing.
    h.complete(snapshotOf(2));
    EXPECT_TRUE(h.finishes.empty());
}

TEST(DownloadMonitor, AFinishedCallbackMayLetGoOfTheMonitor) {
    Harness h;
    std::shared_ptr<DownloadMonitor> monitor;
    int told = 0;
    auto keep = std::make_shared<int>(0);
    // Built without Harness::make so the finish callback can capture the monitor's only owner by
    // reference.
    monitor = DownloadMonitor::create(
        {"/d", Mode::folder}, 10,
        [&](const DownloadTarget&, DownloadReadCompletion completion) {
            auto scan = std::make_shared<Harness::Scan>(Harness::Scan{std::move(completion)});
            h.scans.push_back(scan);
            return [] {};
        },
        [](const std::filesystem::path&, std::function<void()>) { return std::optional<std::function<void()>>([] {}); },
        [] { return 0.0; },
        [&monitor, &told, keep](std::optional<std::string>) {
            ++told;
            monitor.reset(); // the model drops its watch here
            EXPECT_EQ(*keep, 0); // the callback's own captures are still alive
        });
    monitor->start();
    // An empty first folder scan finishes with a message, and the callback destroys the monitor
    // while the monitor is still handling this completion.
    h.complete(DownloadSnapshot{});
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(monitor);
}
