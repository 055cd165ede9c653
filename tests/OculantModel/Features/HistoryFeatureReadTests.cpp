#include "OculantControl/Protocol/ControlAction.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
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
