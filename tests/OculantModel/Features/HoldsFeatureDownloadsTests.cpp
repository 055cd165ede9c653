/*
 * Drives download holds through the model on the fixture's executor and clock, checking every way
 * such a hold can end. watchFolder starts a hold on a folder. The DownloadMonitor kept in
 * holds().downloads() scans it and ends the hold once partial files stay unchanged for the quiet
 * period. A hold also ends at once when the folder has no partial files, when it is stopped, on
 * shutdown or a user switch, and with an InputError when its watch cannot start. lastEndReason
 * reads the newest history record, so each test checks the reason of the hold that ended last.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantServices/Bookmarks/SecurityScopedBookmarks.h"
#include "OculantServices/Downloads/DownloadMonitor.h"
#include "OculantServices/Downloads/DownloadTargetRecord.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Quiet period in seconds given to each watch; the first test expects the deadline exactly this
// far past the uptime of the scan.
constexpr double quiet = 5;

// Grows an existing file so the next scan sees a change; the ASSERT macros return from this helper
// only, so the caller goes on with the test already marked failed.
void append(const std::filesystem::path& file, const std::string& bytes) {
    // O_APPEND writes at the end of the file without a seek; O_CLOEXEC keeps the descriptor out of
    // any child process.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// A download hold on the real scanner and inotify, through the record form the menu uses.
UUID watchFolder(AppModel& model, const std::filesystem::path& folder, double quietSeconds = quiet) {
    // Builds the record from the folder path and passes on the quiet period; the returned UUID is
    // the new hold's id and also the key into holds().downloads().
    return model.holds().startDownload(DownloadTargetRecord{folder.string(), true, std::nullopt},
                                       quietSeconds, SecurityScopedBookmarks::live());
}

// Returns nullopt until some hold has ended; otherwise the end reason of the last record appended.
std::optional<HoldEndReason> lastEndReason(const AppModel& model) {
    const auto& records = model.history().sessions().records();
    return records.empty() ? std::nullopt : records.back().endReason;
}

} // namespace

// Deadlines follow the uptime clock: a first scan at uptime t sets t + 5, growth seen at t + 3
// moves it to t + 8, and the tick after five more quiet seconds ends the hold.
TEST(HoldsFeatureDownloads, AHoldEndsWhenTheDownloadStaysQuiet) {
    ModelFixture f;
    TempDir downloads;
    const auto partial = downloads / "a.crdownload";
    // The partial file exists before begin(), so the very first scan finds something to wait for.
    writeFile(partial, "first bytes");
    auto model = f.make();
    model->begin();

    const UUID id = watchFolder(*model, downloads.path());
    ASSERT_EQ(model->engine().holds().size(), 1u);
    const Hold& hold = model->engine().holds()[0];
    EXPECT_EQ(hold.id, id);
    EXPECT_EQ(hold.label, "Download: " + downloads.path().filename().string());
    EXPECT_EQ(hold.source, HoldSource::manual);
    // No expiry: only the watch ends this hold, never a time.
    EXPECT_FALSE(hold.expiry);
    EXPECT_FALSE(model->message());
    // This copy keeps the monitor readable after the model erases it from downloads().
    const auto monitor = model->holds().downloads().at(id);
    // Waits for a finished scan with no read still in flight, so quietDeadline() has a value to
    // read.
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return monitor->snapshot().has_value() && !monitor->reading(); }));
    const double firstDeadline = *monitor->quietDeadline();
    // Compared exactly: no time passes between the scan and this check.
    EXPECT_EQ(firstDeadline, f.clock.uptime() + quiet);

    // Three quiet seconds later the download grows: its quiet period starts again.
    f.executor.advance(3);
    append(partial, " and more");
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return monitor->quietDeadline() != firstDeadline; }));
    // The restart counts from the new scan, not the old deadline: 100 + 5 = 105 becomes 103 + 5 =
    // 108.
    EXPECT_EQ(*monitor->quietDeadline(), firstDeadline + 3);
    EXPECT_EQ(model->engine().holds().size(), 1u);

    // Nothing changes for the quiet period: the tick's scan ends the hold, without a message.
    f.executor.advance(quiet);
    // Fatal here, so a hold that never ends stops the test before the later checks misreport.
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return model->engine().holds().empty(); }));
    EXPECT_FALSE(model->message());
    // conditionEnded marks an end caused by the watch itself, unlike stopped in the next test.
    EXPECT_EQ(lastEndReason(*model), HoldEndReason::conditionEnded);
    EXPECT_TRUE(model->holds().downloads().empty());
    // Ending the hold also stops the monitor, not just drops it from the map.
    EXPECT_FALSE(monitor->active());
}

// A folder holding only a finished file has nothing to wait for: the hold starts, ends on the
// first scan, and the model explains why.
TEST(HoldsFeatureDownloads, AFolderWithoutPartialDownloadsEndsAtOnce) {
    ModelFixture f;
    TempDir downloads;
    writeFile(downloads / "finished.zip", "x");
    auto model = f.make();
    model->begin();
    watchFolder(*model, downloads.path());
    ASSERT_TRUE(f.executor.runPendingUntil([&] { return model->engine().holds().empty(); }));
    EXPECT_EQ(model->message(), "No partial downloads were found in that folder.");
    EXPECT_EQ(lastEndReason(*model), HoldEndReason::conditionEnded);
    EXPECT_TRUE(model->holds().downloads().empty());
}

// Uses the factory overload so the test can keep the monitor's done callback and fire it after the
// hold is gone.
TEST(HoldsFeatureDownloads, AHoldEndedOtherwiseLosesItsWatch) {
    ModelFixture f;
    TempDir downloads;
    writeFile(downloads / "a.part", "x");
    auto model = f.make();
    model->begin();

    std::function<void(std::optional<std::string>)> finished;
    const UUID id = model->holds().startDownload(
        {downloads.path(), DownloadTarget::Mode::folder}, quiet,
        [&](const DownloadTarget& target, double seconds,
            std::function<void(std::optional<std::string>)> done) {
            // Kept so the callback can be fired after stop() has forgotten this watch.
            finished = done;
            // The native monitor runs on the same executor and clock as the model.
            return DownloadMonitor::createNative(target, seconds, f.executor, f.clock, std::move(done));
        });
    const auto monitor = model->holds().downloads().at(id);
    EXPECT_TRUE(monitor->active());

    model->holds().stop(id);
    EXPECT_TRUE(model->holds().downloads().empty());
    EXPECT_FALSE(monitor->active());
    // stop() by id records stopped rather than conditionEnded.
    EXPECT_EQ(lastEndReason(*model), HoldEndReason::stopped);

    // A late finish of the forgotten watch changes nothing.
    finished("Download watch ended: late.");
    // The late callback sets no message and appends no record; the single record is the one from
    // stop().
    EXPECT_FALSE(model->message());
    EXPECT_EQ(model->history().sessions().records().size(), 1u);

    // Shutdown stops the watches that remain.
    const UUID second = watchFolder(*model, downloads.path());
    const auto secondMonitor = model->holds().downloads().at(second);
    // shutdown() must stop every remaining monitor and empty downloads(), with no hold-specific
    // call.
    model->lifecycle().shutdown();
    EXPECT_TRUE(model->holds().downloads().empty());
    EXPECT_FALSE(secondMonitor->active());
}

// Each case fails the start at a different step; holdWasStarted says whether a hold briefly
// existed and so left a conditionEnded record, or was refused before any record was made.
TEST(HoldsFeatureDownloads, AWatchThatCannotStartEndsItsHoldAndThrows) {
    const std::string recovery = "Couldn't read settings. Open Settings to recover before starting a hold.";
    enum class Setup { badQuietPeriod, missingFolder, assertionsRefused, settingsRecovery };
    struct Case {
        Setup setup;
        std::string error;
        bool holdWasStarted;
    };
    // The 4.9-second quiet period falls just under the 5-second minimum named in the message.
    const Case cases[] = {
        {Setup::badQuietPeriod, "Choose an inactivity interval from 5 seconds to 1 hour.", true},
        {Setup::missingFolder, "Couldn't watch this download. Choose a local file or folder you can read.", true},
        {Setup::assertionsRefused, "Couldn't keep the Mac awake: the assertion was refused.", true},
        {Setup::settingsRecovery, recovery, false},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        TempDir downloads;
        writeFile(downloads / "a.part", "x");
        // Writing [] as settings.json makes the model start in settings recovery, which refuses
        // the hold before it exists.
        if (c.setup == Setup::settingsRecovery)
            writeFile(f.state / "settings.json", "[]");
        auto assertions = std::make_shared<RecordingAssertions>();
        auto model = f.make(assertions);
        model->begin();
        // Set after begin() so only the hold's own assertion is refused.
        assertions->failing = c.setup == Setup::assertionsRefused;
        const auto folder = c.setup == Setup::missingFolder ? downloads / "missing" : downloads.path();
        try {
            watchFolder(*model, folder, c.setup == Setup::badQuietPeriod ? 4.9 : quiet);
            // Reached only when no exception was thrown; the error text names the failing case.
            ADD_FAILURE() << c.error;
        } catch (const InputError& error) {
            EXPECT_EQ(error.text(), c.error);
        }
        // Whichever step failed, neither a hold nor a watch is left behind.
        EXPECT_TRUE(model->engine().holds().empty()) << c.error;
        EXPECT_TRUE(model->holds().downloads().empty()) << c.error;
        if (c.holdWasStarted) {
            EXPECT_EQ(lastEndReason(*model), HoldEndReason::conditionEnded) << c.error;
        } else {
            EXPECT_TRUE(model->history().sessions().records().empty()) << c.error;
        }
    }
}

// With stop on switch and resume on return, the switch ends both holds, but the return brings back
// only the manual one, under its old id.
TEST(HoldsFeatureDownloads, DownloadHoldsAreNotBroughtBackAfterAUserSwitch) {
    ModelFixture f;
    AppSettings settings;
    settings.stopOnUserSwitch = true;
    settings.resumeOnUserReturn = true;
    f.saveSettings(settings);
    TempDir downloads;
    writeFile(downloads / "a.part", "x");
    auto model = f.make();
    model->begin();
    model->holds().start(3600, false);
    const UUID manual = model->engine().holds()[0].id;
    watchFolder(*model, downloads.path());
    ASSERT_EQ(model->engine().holds().size(), 2u);

    model->holds().handleSystemTransition(SystemTransition::userSwitch);
    EXPECT_TRUE(model->engine().holds().empty());
    EXPECT_TRUE(model->holds().downloads().empty());
    model->holds().handleSystemTransition(SystemTransition::userReturn);
    ASSERT_EQ(model->engine().holds().size(), 1u);
    EXPECT_EQ(model->engine().holds()[0].id, manual);
}

// A watch lives only in memory: a download hold saved by a run that ended without its quit does
// not come back, and the model says its watch ended. Other holds saved then say nothing of it.
TEST(HoldsFeatureDownloads, AWatchLostWithAnEarlierRunIsReportedAsEnded) {
    // Only a hold that is manual, indefinite and labelled with the Download: prefix counts as a
    // lost watch; a cli source or an expiry keeps a same-prefixed hold from being reported.
    struct Case {
        const char* name;
        HoldSource source;
        const char* label;
        bool indefinite;
        std::optional<std::string> message;
    };
    const std::string ended = "Download watch ended: Oculant restarted before the download was over.";
    const Case cases[] = {
        {"a download watch", HoldSource::manual, "Download: a.crdownload", true, ended},
        {"a hold made by hand", HoldSource::manual, "Keep awake", true, std::nullopt},
        {"a command-line hold named like one", HoldSource::cli, "Download: report", true, std::nullopt},
        {"a timed hold named like one", HoldSource::manual, "Download: x", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        // savedHold gives a 600-second hold; clearing its expiry makes it indefinite.
        Hold saved = f.savedHold(c.source, 600, c.label);
        if (c.indefinite)
            saved.expiry.reset();
        // Written straight into the state directory before make(), as a run that ended without
        // quitting leaves it.
        StateStore(f.state.path()).save(EngineSnapshot{{saved}, false});

        auto model = f.make();
        model->begin();
        // Lets the restore run so its message is set before the check.
        f.executor.runPending();
        // For the three non-download cases the expected message is nullopt, so they must set none.
        EXPECT_EQ(model->message(), c.message);
        EXPECT_TRUE(model->holds().downloads().empty());
        // The next save no longer has the download hold.
        for (const auto& hold : f.savedHolds().holds)
            EXPECT_FALSE(hold.label == "Download: a.crdownload");
    }
}
