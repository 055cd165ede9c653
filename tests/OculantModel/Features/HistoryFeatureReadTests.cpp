#include "OculantControl/Protocol/ControlAction.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

// The saved history is read once, while the model is made: it is there when the first request
// is answered, and before anything records, clears or exports it.

namespace {

constexpr std::int64_t maximumRecords = 2000;
constexpr std::int64_t maximumBytes = 2'097'152;
constexpr int retentionDays = 30;

struct HistoryReadFixture : ModelFixture {
    std::shared_ptr<AppModel> model;

    HistoryStore store() const { return HistoryStore(state.path(), maximumRecords, maximumBytes); }

    // `count` completed sessions labelled `label 0`, `label 1`... ending an hour apart, the
    // newest an hour ago.
    std::vector<SessionRecord> completed(int count, const std::string& label) {
        std::vector<SessionRecord> records;
        for (int n = 0; n < count; ++n) {
            SessionRecord record;
            record.id = UUID::random();
            record.holdID = UUID::random();
            record.source = HoldSource::cli;
            record.label = label + " " + std::to_string(n);
            record.startedAt = clock.now().adding(-3600.0 * (count - n) - 600);
            record.lastObservedAt = clock.now().adding(-3600.0 * (count - n));
            record.endedAt = record.lastObservedAt;
            record.endReason = HoldEndReason::stopped;
            records.push_back(std::move(record));
        }
        return records;
    }

    // Saves the completed sessions, and one for `running` as still running (as a run that
    // crashed leaves it) when given.
    void saveHistory(std::vector<SessionRecord> records, std::optional<Hold> running = std::nullopt) {
        SessionHistory history = SessionHistory::recovering(std::move(records), {});
        if (running)
            history.receive({HoldHistoryEvent(*running, running->createdAt)}, clock.now().adding(-300));
        store().save(history, clock.now(), retentionDays, true);
    }

    std::vector<std::string> labels() const {
        std::vector<std::string> labels;
        for (const auto& record : model->history().sessions().records())
            labels.push_back(record.label);
        return labels;
    }

    void start() {
        model = make();
        model->begin();
        executor.runPending();
    }
    void askStatus() {
        ControlRequest request;
        request.action = ControlAction::status;
        EXPECT_TRUE(control(*model, request).ok);
    }
    bool saved(const char* fileName) const { return std::filesystem::exists(state.path() / fileName); }
};

std::vector<std::string> labelled(const std::string& label, int count) {
    std::vector<std::string> labels;
    for (int n = 0; n < count; ++n)
        labels.push_back(label + " " + std::to_string(n));
    return labels;
}

} // namespace

TEST(HistoryFeatureRead, TheSavedHistoryIsThereAtTheFirstAnswerAndReadOnlyOnce) {
    HistoryReadFixture f;
    f.saveHistory(f.completed(3, "Before"));
    f.start();
    f.askStatus();
    EXPECT_EQ(f.labels(), labelled("Before", 3));

    // Read once: a later change on disk leaves the history as it was read.
    f.saveHistory(f.completed(5, "After"));
    f.askStatus();
    EXPECT_EQ(f.labels(), labelled("Before", 3));
}

TEST(HistoryFeatureRead, TheHistoryIsSavedByTheFirstAnswer) {
    HistoryReadFixture f;
    f.start();
    f.askStatus();
    EXPECT_TRUE(f.model->history().sessions().records().empty());
    EXPECT_TRUE(f.saved(HistoryStore::recordsFileName));
    EXPECT_TRUE(f.saved(HistoryStore::activeFileName));
}

TEST(HistoryFeatureRead, AnInterruptedSessionIsRecoveredWhenAHoldRequestComesFirst) {
    HistoryReadFixture f;
    const Hold crashed = f.savedHold(HoldSource::cli, 3600, "Crashed");
    f.saveHistory(f.completed(2, "Done"), crashed);
    const Date checkpoint = f.store().load(f.clock.now(), retentionDays).records().back().lastObservedAt;
    f.start();

    ASSERT_TRUE(f.startFromCommandLine(*f.model, "Build"));

    // The session the previous run left running ends at its last checkpoint, once; the new
    // hold's session runs.
    auto check = [&](const SessionHistory& history) {
        ASSERT_EQ(history.records().size(), 3u);
        std::size_t interrupted = 0;
        for (const auto& record : history.records()) {
            if (record.endReason != HoldEndReason::interrupted)
                continue;
            ++interrupted;
            EXPECT_EQ(record.holdID, crashed.id);
            EXPECT_EQ(record.endedAt, checkpoint);
            EXPECT_EQ(record.lastObservedAt, checkpoint);
        }
        EXPECT_EQ(interrupted, 1u);
        ASSERT_EQ(history.active().size(), 1u);
        EXPECT_EQ(history.active()[0].label, "Build");
    };
    check(f.model->history().sessions());

    // What is on disk: the interrupted session among the completed ones, the new one running
    // (which a read now would close as interrupted after them).
    const SessionHistory onDisk = f.store().load(f.clock.now(), retentionDays);
    const auto& records = f.model->history().sessions().records();
    ASSERT_EQ(onDisk.records().size(), records.size() + 1);
    EXPECT_TRUE(std::equal(records.begin(), records.end(), onDisk.records().begin()));
    const JSON active = parseJSON(readFile(f.state.path() / HistoryStore::activeFileName));
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0]["label"], "Build");

    // A later request reads nothing again and records nothing twice.
    f.askStatus();
    check(f.model->history().sessions());
}

TEST(HistoryFeatureRead, ClearAndExportWorkOnTheSavedHistory) {
    {
        HistoryReadFixture f;
        f.saveHistory(f.completed(3, "Saved"));
        f.start();
        const JSON document = parseJSON(f.model->history().exportDocument());
        EXPECT_EQ(document["completed"].size(), 3u);
    }
    {
        HistoryReadFixture f;
        f.saveHistory(f.completed(3, "Saved"));
        f.start();
        f.model->history().clear();
        // Cleared for good, in memory and on disk.
        EXPECT_TRUE(f.model->history().sessions().records().empty());
        EXPECT_TRUE(f.store().load(f.clock.now(), retentionDays).records().empty());
    }
}

// History that cannot be read at start (a history.jsonl this user may not open: a fault seam,
// as tests run as root), or that cannot be saved while the application runs (a folder where the
// file goes), records nothing; that is said in the log when it happens and by `status`, not only
// on the statistics page. A file that could not be read is not saved over.
TEST(HistoryFeatureRead, HistoryThatCannotBeReadOrSavedIsSaidInTheLogAndInStatus) {
    const std::string unreadable = "{\"id\":\"kept as it was\"}\n";
    const struct {
        const char* name;
        bool denyRead;
        bool folderAfterStart;
        const char* said;
    } cases[] = {
        {"history.jsonl may not be opened", true, false, "Couldn't load history: "},
        {"a folder where history.jsonl goes", false, true, "Couldn't save history: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryReadFixture f;
        const auto file = f.state / HistoryStore::recordsFileName;
        if (c.denyRead) {
            writeFile(file, unreadable);
            f.adjustServices = [](AppServices& services) {
                services.readHistoryFile = [](const std::filesystem::path& path, std::size_t limit) {
                    if (path.filename() == HistoryStore::recordsFileName)
                        throw FileError(FileError::Kind::system, EACCES,
                                        systemErrorText("Read " + path.string(), EACCES), path);
                    return readBoundedFile(path, limit);
                };
            };
        }
        testing::internal::CaptureStderr();
        f.start();
        if (c.folderAfterStart) {
            f.askStatus();
            std::filesystem::remove(file);
            std::filesystem::create_directories(file / "inside");
        }
        ASSERT_TRUE(f.startFromCommandLine(*f.model, "Build", 600));
        ControlRequest stop;
        stop.action = ControlAction::stopAll;
        (void)f.control(*f.model, stop);
        const std::string log = testing::internal::GetCapturedStderr();

        const auto issue = f.model->history().issue();
        ASSERT_TRUE(issue.has_value());
        EXPECT_TRUE(issue->starts_with(c.said)) << *issue;
        EXPECT_NE(log.find("error: " + *issue), std::string::npos) << log;
        EXPECT_EQ(log.find(*issue), log.rfind(*issue)) << "said once: " << log;
        const auto status = f.control(*f.model, ControlRequest{});
        ASSERT_TRUE(status.message.has_value());
        EXPECT_NE(status.message->find(*issue), std::string::npos) << *status.message;
        if (c.denyRead) {
            EXPECT_NE(issue->find("Sessions aren't recorded until you clear history"), std::string::npos)
                << *issue;
            EXPECT_EQ(readFile(file), unreadable) << "not saved over";

            // Clearing starts history again over a file of its own, and keeps the one that
            // could not be read, as it was, where `status` says.
            f.model->history().clear();
            EXPECT_FALSE(f.model->history().issue().has_value());
            std::vector<std::filesystem::path> kept;
            for (const auto& entry : std::filesystem::directory_iterator(f.state / "recovery"))
                kept.push_back(entry.path());
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(readFile(kept[0]), unreadable);
            const auto cleared = f.control(*f.model, ControlRequest{});
            ASSERT_TRUE(cleared.message.has_value());
            EXPECT_NE(cleared.message->find("The history that couldn't be read is kept as " + kept[0].string() + "."),
                      std::string::npos)
                << *cleared.message;
        }
    }
}
