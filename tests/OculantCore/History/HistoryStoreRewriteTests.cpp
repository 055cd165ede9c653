#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/History/SessionRecordLine.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/SessionRecords.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace oculant;
using oculant::test::completedSessionRecord;
using oculant::test::readFile;
using oculant::test::TempDir;
using oculant::test::writeFile;

namespace {

constexpr double rewriteDay = 86'400;
const Date rewriteNow{900 * rewriteDay};
const double n = rewriteNow.secondsSince2001;

std::string lines(const std::vector<SessionRecord>& records) {
    std::string file;
    for (const auto& r : records)
        file += encodeSessionRecordLine(r) + "\n";
    return file;
}

// While alive, files this process writes may not grow beyond `bytes`: a write past it fails
// part way, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

class HistoryStoreRewrite : public ::testing::Test {
protected:
    TempDir temp;
    std::filesystem::path directory = temp / "state";
    std::filesystem::path recordsFile = directory / "history.jsonl";
    std::filesystem::path activeFile = directory / "history-active.json";

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (isAtomicWriteTemporaryName(entry.path().filename().string()))
                names.push_back(entry.path().filename().string());
        return names;
    }
};

} // namespace

// A history read from disk and saved again unchanged leaves the file alone when it already
// holds the bytes the writer makes; odd but valid files are rewritten to exactly what the
// general reader's records encode to.
TEST_F(HistoryStoreRewrite, LoadedFilesSaveBackByteForByte) {
    const SessionRecord a = completedSessionRecord(n - 500, n - 400.25, "Render \"final\" \\ cut/2");
    const SessionRecord b = completedSessionRecord(n - 300, n - 200, "\xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9");
    const SessionRecord c = completedSessionRecord(n - 100, n - 50, "tab\there\nnewline");
    const std::string canonical = lines({a, b, c});
    std::string odd = canonical;
    odd.replace(odd.find("cut\\/2"), 6, "cut/2");                       // a plain slash
    odd.insert(odd.find('\n') + 1, "\n");                               // a blank line
    odd.insert(odd.rfind("{") + 1, R"("extra":{"nested":[1,2]},)");    // an extra key
    odd.replace(odd.find(b.id.string()), 36, b.id.string().substr(0, 8) + "-abcd" + b.id.string().substr(13));

    struct Case {
        const char* name;
        std::string file;
        bool rewritten;
    };
    const Case cases[] = {
        {"as the writer makes it", canonical, false},
        {"odd but valid", odd, true},
        {"without the last line feed", canonical.substr(0, canonical.size() - 1), true},
        {"with a blank last line", canonical + "\n", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        writeFile(recordsFile, testCase.file);
        const HistoryStore store(directory, 2000, 2'097'152);
        const SessionHistory loaded = store.load(rewriteNow, 90);
        const auto before = fileStamp(recordsFile);

        const SessionHistory saved = store.save(loaded, rewriteNow, 90, true);
        EXPECT_EQ(saved, loaded);
        EXPECT_EQ(fileStamp(recordsFile) != before, testCase.rewritten);
        EXPECT_EQ(readFile(recordsFile), lines(loaded.records()));
        EXPECT_EQ(HistoryStore(directory, 2000, 2'097'152).load(rewriteNow, 90), loaded);
    }
}

// The store remembers the line each loaded record came from; a record given back with the same
// id but another label, or another date, has its line made again rather than the one from the
// file written. Labels the line holds verbatim (plain or not ASCII) and labels it escapes alike.
TEST_F(HistoryStoreRewrite, AChangedRecordIsWrittenAnewWhateverItsLabel) {
    const std::vector<SessionRecord> records = {
        completedSessionRecord(n - 500, n - 400, std::string(190, 'x')),
        completedSessionRecord(n - 300, n - 250, "\xE6\xBC\xA2\xE5\xAD\x97 label"),
        completedSessionRecord(n - 200, n - 150, "Render \"final\" \\ cut/2"),
        completedSessionRecord(n - 100, n - 50, "short"),
    };
    struct Case {
        const char* name;
        std::function<void(SessionRecord&)> change;
    };
    const Case changes[] = {
        {"same length, one character",
         [](SessionRecord& r) { r.label.back() = r.label.back() == 'z' ? 'y' : 'z'; }},
        {"shorter", [](SessionRecord& r) { r.label.pop_back(); }},
        {"longer", [](SessionRecord& r) { r.label += "x"; }},
        {"empty", [](SessionRecord& r) { r.label.clear(); }},
        {"another end",
         [](SessionRecord& r) {
             r.endedAt = r.endedAt->adding(1);
             r.lastObservedAt = *r.endedAt;
         }},
        {"another source", [](SessionRecord& r) { r.source = HoldSource::url; }},
    };
    for (std::size_t index = 0; index < records.size(); ++index) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.name) + " of record " + std::to_string(index));
            writeFile(recordsFile, lines(records));
            const HistoryStore store(directory, 2000, 2'097'152);
            std::vector<SessionRecord> changed = store.load(rewriteNow, 90).records();
            ASSERT_EQ(changed, records);
            change.change(changed[index]);
            ASSERT_NE(changed[index], records[index]);

            const SessionHistory saved =
                store.save(SessionHistory::recovering(changed, {}), rewriteNow, 90, true);
            EXPECT_EQ(saved.records(), changed);
            EXPECT_EQ(readFile(recordsFile), lines(changed));
            // Saving the changed history again writes nothing new.
            const auto stamp = fileStamp(recordsFile);
            store.save(saved, rewriteNow, 90, true);
            EXPECT_EQ(fileStamp(recordsFile), stamp);
        }
    }
}

// The completed records are rewritten only when a rule drops one (age, count or bytes) or one
// is added; otherwise the file keeps its inode and time.
TEST_F(HistoryStoreRewrite, CompactionHappensExactlyWhenSomethingIsDropped) {
    // Lines of about 350 bytes, so that three of them are over the smallest byte limit.
    const std::string label(150, 'x');
    const std::vector<SessionRecord> records = {
        completedSessionRecord(n - 3 * rewriteDay, n - 2 * rewriteDay, label),
        completedSessionRecord(n - 300, n - 200, label), completedSessionRecord(n - 100, n - 50, label)};
    const std::string file = lines(records);
    ASSERT_GT(file.size(), 1024u);
    struct Case {
        const char* name;
        std::int64_t maximumRecords;
        std::int64_t maximumBytes;
        int retentionDays;
        size_t kept; // the newest records left
    };
    const Case cases[] = {
        {"under every limit", 4, 2'097'152, 90, 3},
        {"at the count limit", 3, 2'097'152, 90, 3},
        {"over the count limit", 2, 2'097'152, 90, 2},
        {"at the byte limit", 2000, static_cast<std::int64_t>(file.size()), 90, 3},
        {"one record too old", 2000, 2'097'152, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(recordsFile, file);
        const HistoryStore store(directory, c.maximumRecords, c.maximumBytes);
        const auto before = fileStamp(recordsFile);
        const SessionHistory saved =
            store.save(store.load(rewriteNow, c.retentionDays), rewriteNow, c.retentionDays, true);

        const std::vector<SessionRecord> kept(records.end() - static_cast<std::ptrdiff_t>(c.kept), records.end());
        EXPECT_EQ(saved.records(), kept);
        EXPECT_EQ(readFile(recordsFile), lines(kept));
        EXPECT_EQ(fileStamp(recordsFile) == before, c.kept == records.size());
    }

    // Over the byte limit once a session ends: the oldest line goes, the new one is added.
    writeFile(recordsFile, file);
    const HistoryStore store(directory, 2000, static_cast<std::int64_t>(file.size()));
    SessionHistory history = store.load(rewriteNow, 90);
    Hold hold;
    hold.id = UUID::random();
    hold.source = HoldSource::cli;
    hold.label = label;
    history.receive({HoldHistoryEvent(hold, Date{n - 20})}, Date{n - 20});
    history.receive({HoldHistoryEvent(hold, Date{n - 10}, HoldEndReason::stopped)}, Date{n - 10});
    const SessionHistory saved = store.save(history, rewriteNow, 90, true);
    ASSERT_EQ(saved.records().size(), 3u);
    EXPECT_EQ(saved.records()[0], records[1]);
    EXPECT_EQ(saved.records()[2].holdID, hold.id);
    EXPECT_EQ(readFile(recordsFile), lines(saved.records()));
}

// `update` trims the history it is given exactly as `save` returns it, by age, count or bytes,
// but only once both files are written: after a failed write the history is as it was.
TEST_F(HistoryStoreRewrite, UpdateTrimsTheHistoryItselfOnlyOnceEverythingIsWritten) {
    const std::string label(150, 'x');
    const std::vector<SessionRecord> records = {
        completedSessionRecord(n - 3 * rewriteDay, n - 2 * rewriteDay, label),
        completedSessionRecord(n - 300, n - 200, label), completedSessionRecord(n - 100, n - 50, label)};
    const std::string file = lines(records);
    struct Case {
        const char* name;
        std::int64_t maximumRecords;
        std::int64_t maximumBytes;
        int retentionDays;
        size_t kept;
    };
    const Case cases[] = {
        {"under every limit", 4, 2'097'152, 90, 3},
        {"over the count limit", 2, 2'097'152, 90, 2},
        {"over the byte limit", 2000, static_cast<std::int64_t>(file.size()) - 1, 90, 2},
        {"one record too old", 2000, 2'097'152, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool failing : {false, true}) {
            SCOPED_TRACE(failing ? "the active file cannot be written" : "written");
            std::filesystem::remove_all(directory);
            writeFile(recordsFile, file);
            // Loaded whole, then saved by a store with the case's limits.
            SessionHistory history = HistoryStore(directory, 2000, 2'097'152).load(rewriteNow, 90);
            ASSERT_EQ(history.records(), records);
            const HistoryStore store(directory, c.maximumRecords, c.maximumBytes);
            if (failing) {
                std::filesystem::create_directories(activeFile / "in-the-way");
                EXPECT_THROW(store.update(history, rewriteNow, c.retentionDays, true), FileError);
                EXPECT_EQ(history.records(), records);
                continue;
            }
            store.update(history, rewriteNow, c.retentionDays, true);
            const std::vector<SessionRecord> kept(records.end() - static_cast<std::ptrdiff_t>(c.kept), records.end());
            EXPECT_EQ(history.records(), kept);
            EXPECT_EQ(readFile(recordsFile), lines(kept));
            EXPECT_EQ(readFile(activeFile), "[]");
        }
    }
}

TEST_F(HistoryStoreRewrite, AnEndedSessionAddsItsLineAndAnUnchangedSaveWritesNothing) {
    const std::vector<SessionRecord> records = {completedSessionRecord(n - 300, n - 200), completedSessionRecord(n - 100, n - 50)};
    writeFile(recordsFile, lines(records));
    const HistoryStore store(directory, 2000, 2'097'152);
    SessionHistory history = store.save(store.load(rewriteNow, 90), rewriteNow, 90, true);
    const auto activeBefore = fileStamp(activeFile);

    // Saving again changes neither file.
    const auto recordsBefore = fileStamp(recordsFile);
    history = store.save(history, rewriteNow, 90, true);
    EXPECT_EQ(fileStamp(recordsFile), recordsBefore);
    EXPECT_EQ(fileStamp(activeFile), activeBefore);
    EXPECT_EQ(readFile(activeFile), "[]");

    Hold hold;
    hold.id = UUID::random();
    hold.label = "Deploy";
    history.receive({HoldHistoryEvent(hold, Date{n - 20})}, Date{n - 20});
    history = store.save(history, rewriteNow, 90, false);
    EXPECT_EQ(fileStamp(recordsFile), recordsBefore);
    EXPECT_NE(readFile(activeFile), "[]");
    history.receive({HoldHistoryEvent(hold, Date{n - 10}, HoldEndReason::stopped)}, Date{n - 10});
    history = store.save(history, rewriteNow, 90, true);
    ASSERT_EQ(history.records().size(), 3u);
    EXPECT_EQ(readFile(recordsFile), lines(records) + lines({history.records()[2]}));
    EXPECT_EQ(readFile(activeFile), "[]");

    // A file another writer replaced is written again, even with the bytes this store knows.
    const std::string mine = readFile(recordsFile);
    writeFile(recordsFile, lines({records[0]}));
    store.save(history, rewriteNow, 90, true);
    EXPECT_EQ(readFile(recordsFile), mine);
}

TEST_F(HistoryStoreRewrite, AnInterruptedRewriteLeavesTheOldFile) {
    const std::vector<SessionRecord> records = {completedSessionRecord(n - 300, n - 200), completedSessionRecord(n - 100, n - 50)};
    const std::string old = lines(records);
    writeFile(recordsFile, old);
    const HistoryStore store(directory, 2000, 2'097'152);
    SessionHistory history = store.load(rewriteNow, 90);
    const auto before = fileStamp(recordsFile);

    history = SessionHistory::recovering({records[0], records[1], completedSessionRecord(n - 40, n - 30, std::string(150, 'x'))}, {});
    {
        const FileSizeLimit limit(old.size() + 10);
        EXPECT_THROW(store.save(history, rewriteNow, 90, true), FileError);
    }
    EXPECT_EQ(readFile(recordsFile), old);
    EXPECT_EQ(fileStamp(recordsFile), before);
    EXPECT_TRUE(leftovers().empty());

    // The store does not take the failed write for the file's content.
    store.save(history, rewriteNow, 90, true);
    EXPECT_EQ(readFile(recordsFile), lines(history.records()));
    EXPECT_EQ(HistoryStore(directory, 2000, 2'097'152).load(rewriteNow, 90).records(), history.records());
}

// The running sessions' file through checkpoints, clears, ends and starts: always the general
// writer's array, though a session's unchanged members are reused.
TEST_F(HistoryStoreRewrite, ActiveFileFollowsEveryChangeOfTheRunningSessions) {
    const HistoryStore store(directory, 2000, 2'097'152);
    const auto expected = [](const SessionHistory& history) {
        JSON array = JSON::array();
        for (const auto& record : history.active())
            array.push_back(record.toJSON());
        return writeJSON(array);
    };
    std::vector<Hold> holds(3);
    for (size_t i = 0; i < holds.size(); ++i) {
        holds[i].id = UUID::random();
        holds[i].label = "Session/" + std::to_string(i);
    }
    SessionHistory history;
    double t = n - 1000;
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"two start", [&] { history.receive({HoldHistoryEvent(holds[0], Date{t}), HoldHistoryEvent(holds[1], Date{t})}, Date{t}); }},
        {"checkpoint", [&] { history.checkpoint(Date{t += 20.5}); }},
        {"checkpoint back in time", [&] { history.checkpoint(Date{t -= 7}); }},
        {"one ends", [&] { history.receive({HoldHistoryEvent(holds[0], Date{t += 3}, HoldEndReason::stopped)}, Date{t}); }},
        {"another starts", [&] { history.receive({HoldHistoryEvent(holds[2], Date{t += 1})}, Date{t}); }},
        {"cleared", [&] { history.clear(Date{t += 60}); }},
        {"checkpoint", [&] { history.checkpoint(Date{t += 0.125}); }},
        {"all end", [&] { history.finishActive(Date{t += 1}, HoldEndReason::quit); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        history = store.save(history, Date{t}, 90, true);
        EXPECT_EQ(readFile(activeFile), expected(history)) << name;
    }
}
