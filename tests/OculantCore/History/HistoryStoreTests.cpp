/*
 * Tests HistoryStore's two files: history.jsonl, one completed record per line, and
 * history-active.json, one array of the running sessions. They cover limit clamping, size and
 * validity checks on load, recovery of interrupted sessions, retention, byte trimming, failure
 * order, export, deep nesting and label cutting. Each test gets a fresh temporary "state"
 * directory that nothing creates until a save. The helpers below build the exact bytes the store
 * is expected to write, so most checks compare whole files.
 */
#include "OculantCore/History/HistoryError.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/DeepJSON.h"
#include "support/SessionRecords.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

using namespace oculant;
using oculant::test::modeOf;
using oculant::test::completedSessionRecord;
using oculant::test::readFile;
using oculant::test::TempDir;
using oculant::test::writeFile;

namespace {

// Dates count seconds since 2001, so historyNow is 800 days past that point: 69,120,000 seconds.
constexpr double historyDay = 86'400;
const Date historyNow{800 * historyDay};

// The second argument stays as the session's last observed time. LoadRecoversInterruptedSessions
// shows that load closes a recovered session at that time.
SessionRecord running(double start, double checkpoint) {
    SessionRecord r = completedSessionRecord(start, checkpoint);
    r.endedAt.reset();
    r.endReason.reset();
    return r;
}

// One history.jsonl line as the store writes it: keys sorted and a trailing line feed.
// SaveWritesBothFilesAndLoadReadsThemBack checks that the file equals these lines concatenated.
std::string line(const SessionRecord& r) { return writeJSON(r.toJSON(), {.sortKeys = true}) + "\n"; }

// The active file's bytes: an array of records with keys in declaration order (not sorted) and no
// trailing line feed.
std::string activeFile(const std::vector<SessionRecord>& records) {
    JSON array = JSON::array();
    for (const auto& r : records)
        array.push_back(r.toJSON());
    return writeJSON(array);
}

// Only HistoryError is caught, so any other exception still fails the test. The sentinel text
// makes a missing error show up as a readable mismatch in EXPECT_EQ.
std::string historyErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const HistoryError& error) {
        return error.message();
    }
    return "(no HistoryError)";
}

// Limits of 2000 records and 2 MiB; the trailing underscore keeps the path apart from the
// activeFile helper.
class HistoryStoreTest : public ::testing::Test {
protected:
    TempDir temp;
    std::filesystem::path directory = temp / "state";
    HistoryStore store{directory, 2000, 2'097'152};
    std::filesystem::path recordsFile = directory / "history.jsonl";
    std::filesystem::path activeFile_ = directory / "history-active.json";
};

} // namespace

// Limits below the floor are raised: 0 records becomes 1 and 10 bytes becomes 1024.
TEST_F(HistoryStoreTest, ConstructorClampsLimits) {
    const HistoryStore small(directory, 0, 10);
    EXPECT_EQ(small.maximumRecords(), 1u);
    EXPECT_EQ(small.maximumBytes(), 1024u);
    EXPECT_EQ(store.maximumRecords(), 2000u);
    EXPECT_EQ(store.maximumBytes(), 2'097'152u);
}

TEST_F(HistoryStoreTest, MissingAndEmptyFilesLoadAsNoRecords) {
    EXPECT_EQ(store.load(historyNow, 90), SessionHistory());
    // Loading must not create the directory; a missing directory counts as an empty history.
    EXPECT_FALSE(std::filesystem::exists(directory)); // load writes nothing

    // Files that hold only line feeds are read as no records.
    for (const char* contents : {"", "\n", "\n\n\n"}) {
        writeFile(recordsFile, contents);
        writeFile(activeFile_, "[]");
        EXPECT_EQ(store.load(historyNow, 90), SessionHistory()) << contents;
    }
}

// The byte limit includes its bound: the padded file is exactly 1024 bytes and loads, and one more
// line feed makes 1025 and fails.
TEST_F(HistoryStoreTest, SizeLimitsAreEnforcedWhenReading) {
    const HistoryStore small(directory, 2000, 1024);
    const SessionRecord r =
        completedSessionRecord(historyNow.secondsSince2001 - 100, historyNow.secondsSince2001 - 50);
    std::string exact = line(r);
    exact.append(1024 - exact.size(), '\n'); // blank lines pad the file to the limit
    writeFile(recordsFile, exact);
    EXPECT_EQ(small.load(historyNow, 90).records(), std::vector<SessionRecord>{r});

    writeFile(recordsFile, exact + "\n");
    EXPECT_EQ(historyErrorOf([&] { small.load(historyNow, 90); }), "Saved history exceeds its size limit.");

    writeFile(recordsFile, "");
    // An active file of 1,048,578 bytes fails with the same message even though the records file
    // is empty.
    writeFile(activeFile_, "[" + std::string(1'048'576, ' ') + "]");
    EXPECT_EQ(historyErrorOf([&] { small.load(historyNow, 90); }), "Saved history exceeds its size limit.");
}

// Each case fails the whole load with HistoryError; no record is skipped.
TEST_F(HistoryStoreTest, InvalidRecordsFailTheLoad) {
    const double t = historyNow.secondsSince2001 - 1000;
    SessionRecord noEnd = completedSessionRecord(t, t + 10);
    noEnd.endedAt.reset();
    noEnd.endReason.reset();
    const SessionRecord duplicate = completedSessionRecord(t, t + 10);
    std::string tooManyRunning;
    {
        std::vector<SessionRecord> records;
        // 1025 is one past the 1024 running sessions that SavedActiveFileCanAlwaysBeReadBack saves
        // as valid.
        for (int i = 0; i < 1025; ++i)
            records.push_back(running(t, t + 1));
        tooManyRunning = activeFile(records);
    }
    SessionRecord endsBeforeStart = completedSessionRecord(t, t + 10);
    endsBeforeStart.endedAt = Date{t - 1};

    struct Case {
        const char* name;
        std::string records;
        std::string active;
    };
    const Case cases[] = {
        {"completed without endedAt", line(noEnd), "[]"},
        {"running with endedAt", "", activeFile({completedSessionRecord(t, t + 10)})},
        {"duplicate ids", line(duplicate) + line(duplicate), "[]"},
        {"1025 running records", "", tooManyRunning},
        {"201-character label", line(completedSessionRecord(t, t + 10, std::string(201, 'x'))), "[]"},
        {"end before start", line(endsBeforeStart), "[]"},
    };
    // Both files are rewritten for each case, so no earlier case's content is left over.
    for (const auto& c : cases) {
        writeFile(recordsFile, c.records);
        writeFile(activeFile_, c.active);
        EXPECT_EQ(historyErrorOf([&] { store.load(historyNow, 90); }), "Saved history contains invalid records.") << c.name;
    }

    // Text that does not decode fails with the decoder's error.
    const std::pair<std::string, std::string> undecodable[] = {
        {line(completedSessionRecord(t, t + 1)) + "{not json}\n", "[]"},
        {"", "{}"},
        {"", R"([{"id":"x"}])"},
    };
    // Text that is not a record reaches the decoder's JSONDecodeError, not HistoryError. The three
    // inputs are a bad line after a good one, an object where an array belongs, and an element
    // missing its fields.
    for (const auto& [records, active] : undecodable) {
        writeFile(recordsFile, records);
        writeFile(activeFile_, active);
        EXPECT_THROW(store.load(historyNow, 90), JSONDecodeError) << records << active;
    }
}

// The active copy shares its id and holdID with a completed record, so load keeps the completed
// one and raises no duplicate error. The other session closes at its checkpoint t+260 as
// interrupted.
TEST_F(HistoryStoreTest, LoadRecoversInterruptedSessions) {
    const double t = historyNow.secondsSince2001 - 1000;
    const SessionRecord finished = completedSessionRecord(t, t + 100);
    SessionRecord finishedButStillListed = running(t, t + 50);
    finishedButStillListed.id = finished.id;
    finishedButStillListed.holdID = finished.holdID;
    const SessionRecord interrupted = running(t + 200, t + 260);

    writeFile(recordsFile, line(finished));
    const std::string active = activeFile({finishedButStillListed, interrupted});
    writeFile(activeFile_, active);

    const SessionHistory history = store.load(historyNow, 90);
    EXPECT_TRUE(history.running().empty());
    ASSERT_EQ(history.records().size(), 2u);
    EXPECT_EQ(history.records()[0], finished);
    SessionRecord expected = interrupted;
    expected.endedAt = Date{t + 260};
    expected.endReason = HoldEndReason::interrupted;
    EXPECT_EQ(history.records()[1], expected);
    EXPECT_EQ(readFile(activeFile_), active); // nothing written until the next save
}

// Retention is clamped: 0 and -5 days act as 1 day, and 365 acts as 90, as the two retentionCutoff
// checks show. So the 100-day-old record is never kept and the 89-day-old one is kept at 365.
TEST_F(HistoryStoreTest, RetentionDaysAreBounded) {
    const double n = historyNow.secondsSince2001;
    const SessionRecord hoursOld = completedSessionRecord(n - 3 * 3600, n - 2 * 3600);
    const SessionRecord twoDaysOld = completedSessionRecord(n - 2 * historyDay - 60, n - 2 * historyDay);
    const SessionRecord eightyNineDaysOld =
        completedSessionRecord(n - 89 * historyDay - 60, n - 89 * historyDay);
    const SessionRecord hundredDaysOld =
        completedSessionRecord(n - 100 * historyDay - 60, n - 100 * historyDay);
    writeFile(recordsFile, line(hundredDaysOld) + line(eightyNineDaysOld) + line(twoDaysOld) + line(hoursOld));

    EXPECT_EQ(store.load(historyNow, 0).records(), std::vector<SessionRecord>{hoursOld});
    EXPECT_EQ(store.load(historyNow, -5).records(), std::vector<SessionRecord>{hoursOld});
    EXPECT_EQ(store.load(historyNow, 3).records(), (std::vector<SessionRecord>{twoDaysOld, hoursOld}));
    EXPECT_EQ(store.load(historyNow, 365).records(), (std::vector<SessionRecord>{eightyNineDaysOld, twoDaysOld, hoursOld}));
    EXPECT_EQ(HistoryStore::retentionCutoff(historyNow, 365), historyNow.adding(-90 * historyDay));
    EXPECT_EQ(HistoryStore::retentionCutoff(historyNow, 0), historyNow.adding(-historyDay));

    // The count limit keeps the newest records: with 2, the two most recent remain.
    const HistoryStore two(directory, 2, 2'097'152);
    EXPECT_EQ(two.load(historyNow, 90).records(), (std::vector<SessionRecord>{twoDaysOld, hoursOld}));
}

TEST_F(HistoryStoreTest, SaveWritesBothFilesAndLoadReadsThemBack) {
    const double n = historyNow.secondsSince2001;
    // The first end time has a fraction so the check below can show that it survives encoding.
    SessionHistory history = SessionHistory::recovering({completedSessionRecord(n - 500, n - 400.5), completedSessionRecord(n - 300, n - 200)}, {});
    Hold hold;
    hold.id = UUID::random();
    hold.label = "Running";
    // Started at n-100 but last seen at n-10, which is the end a reload gives it below.
    history.receive({HoldHistoryEvent(hold, Date{n - 100})}, Date{n - 10});

    const SessionHistory saved = store.save(history, historyNow, 90, true);
    EXPECT_EQ(saved, history);
    // The directory is created private to its owner, and both files readable and writable only by
    // the owner.
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(recordsFile), 0600u);
    EXPECT_EQ(modeOf(activeFile_), 0600u);

    const std::string records = readFile(recordsFile);
    EXPECT_EQ(records, line(history.records()[0]) + line(history.records()[1]));
    // With sorted keys, endReason comes first; its value here is the default reason of
    // completedSessionRecord.
    EXPECT_EQ(records.rfind(R"({"endReason":"stopped","endedAt":)", 0), 0u) << records;
    // 69,120,000 - 400.5 = 69,119,599.5: the half second is written, not rounded.
    EXPECT_NE(records.find(R"("endedAt":69119599.5,)"), std::string::npos) << records; // fraction kept
    EXPECT_EQ(readFile(activeFile_), activeFile(history.active()));
    EXPECT_EQ(readFile(activeFile_).rfind(R"([{"id":")", 0), 0u); // keys in declaration order

    // After a crash the running session comes back completed at its last checkpoint.
    const SessionHistory loaded = store.load(historyNow, 90);
    ASSERT_EQ(loaded.records().size(), 3u);
    EXPECT_EQ(loaded.records()[2].holdID, hold.id);
    EXPECT_EQ(loaded.records()[2].endedAt, Date{n - 10});
    EXPECT_EQ(loaded.records()[2].endReason, HoldEndReason::interrupted);
}

// A 1024-byte budget holds three 301-byte lines (903 bytes) but not four (1204), so the two oldest
// of five are dropped.
TEST_F(HistoryStoreTest, SaveTrimsByBytes) {
    const HistoryStore small(directory, 2000, 1024);
    const double n = historyNow.secondsSince2001;
    std::vector<SessionRecord> records;
    for (int i = 0; i < 5; ++i) {
        // Each record ends one second later than the last, so the order and the records that are
        // kept are visible.
        SessionRecord r = completedSessionRecord(n - 1000, n - 900 + i, "");
        // The label is sized after one line has been measured, so that the line comes to 300
        // bytes; this works because each 'x' is one byte.
        r.label.assign(300 + 1 - line(r).size(), 'x'); // each line 300 bytes, 301 with its newline
        ASSERT_EQ(line(r).size(), 301u);
        records.push_back(r);
    }
    const SessionHistory history = SessionHistory::recovering(records, {});

    const SessionHistory saved = small.save(history, historyNow, 90, true);
    EXPECT_EQ(saved.records(), (std::vector<SessionRecord>{records[2], records[3], records[4]}));
    const std::string file = readFile(recordsFile);
    EXPECT_EQ(file.size(), 903u);
    EXPECT_EQ(file, line(records[2]) + line(records[3]) + line(records[4]));
    EXPECT_EQ(small.load(historyNow, 90).records(), saved.records());

    // A valid record whose line alone is over the budget (200 characters of 25 bytes each)
    // cannot be kept: the file is left empty and the returned history matches it.
    std::string family;
    // Each family is one character of 25 bytes: four 4-byte people joined by three 3-byte joiners.
    // Its 200 characters are within the label rule, but at 5000 bytes the line is over the 1024
    // budget.
    for (int i = 0; i < 200; ++i)
        family += "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    const SessionRecord huge = completedSessionRecord(n - 10, n - 5, family);
    ASSERT_TRUE(huge.valid());
    EXPECT_TRUE(small.save(SessionHistory::recovering({huge}, {}), historyNow, 90, true).records().empty());
    EXPECT_EQ(readFile(recordsFile), "");
}

// Passing false skips writing history.jsonl; retention still trims the returned history, and the
// active file is still written.
TEST_F(HistoryStoreTest, SaveWithoutRecordsRewritesOnlyTheActiveFile) {
    const double n = historyNow.secondsSince2001;
    writeFile(recordsFile, "previous content\n");
    const SessionRecord old = completedSessionRecord(n - 50 * historyDay, n - 40 * historyDay);
    const SessionRecord recent = completedSessionRecord(n - 100, n - 50);
    SessionHistory history = SessionHistory::recovering({old, recent}, {});
    Hold hold;
    hold.id = UUID::random();
    history.receive({HoldHistoryEvent(hold, Date{n - 5})}, historyNow);

    // With 30 days kept, the record that ended 40 days ago is dropped from the result only.
    const SessionHistory saved = store.save(history, historyNow, 30, false);
    EXPECT_EQ(saved.records(), std::vector<SessionRecord>{recent});
    EXPECT_EQ(saved.active(), history.active());
    EXPECT_EQ(readFile(recordsFile), "previous content\n");
    EXPECT_EQ(readFile(activeFile_), activeFile(history.active()));
}

// Each flag is two 4-byte regional indicators, so a label is 200 characters and 1600 bytes; 1024
// such sessions far exceed maximumActiveBytes.
TEST_F(HistoryStoreTest, SavedActiveFileCanAlwaysBeReadBack) {
    // 1024 running sessions with valid 200-character labels of 8-byte flags encode to well
    // over the 1 MiB the reader accepts.
    std::string flags;
    for (int i = 0; i < 200; ++i)
        flags += "\U0001F1E9\U0001F1EA";
    const double n = historyNow.secondsSince2001;
    SessionHistory history;
    std::vector<HoldHistoryEvent> events;
    for (int i = 0; i < 1024; ++i) {
        Hold hold;
        hold.id = UUID::random();
        hold.source = HoldSource::appleScript;
        hold.label = flags;
        // Start times rise with i, so active() lists the oldest first; the loop below uses this
        // order.
        events.emplace_back(hold, Date{n - 2000 + i});
    }
    history.receive(events, historyNow);
    ASSERT_EQ(history.running().size(), 1024u);
    ASSERT_TRUE(history.active().front().valid());

    const SessionHistory saved = store.save(history, historyNow, 90, true);
    // Only the file is cut; the returned history keeps all 1024 running sessions.
    EXPECT_EQ(saved.running(), history.running()); // the running sessions themselves stay
    const std::string written = readFile(activeFile_);
    EXPECT_LE(written.size(), HistoryStore::maximumActiveBytes);

    // The oldest sessions are the ones kept on disk, and they come back after a crash.
    const JSON array = parseJSON(written);
    ASSERT_GT(array.size(), 0u);
    const auto active = history.active();
    // The written array is a prefix of active(), so the sessions on disk are the oldest.
    for (size_t i = 0; i < array.size(); ++i)
        EXPECT_EQ(SessionRecord::fromJSON(array[i]), active[i]) << i;
    const SessionHistory loaded = store.load(historyNow, 90);
    // After a reload every session on disk comes back as a completed record.
    EXPECT_EQ(loaded.records().size(), array.size());
}

// A directory at the records path makes its replacement fail. The active file is missing
// afterwards, so it is written only after history.jsonl.
TEST_F(HistoryStoreTest, FailuresStopTheSave) {
    // history.jsonl cannot be replaced: the active file is not written either.
    std::filesystem::create_directories(recordsFile / "blocker");
    const SessionHistory history = SessionHistory::recovering({completedSessionRecord(historyNow.secondsSince2001 - 9, historyNow.secondsSince2001)}, {});
    EXPECT_THROW(store.save(history, historyNow, 90, true), FileError);
    EXPECT_FALSE(std::filesystem::exists(activeFile_));

    // The directory cannot be created.
    writeFile(temp / "file", "x");
    // A regular file in the path stops the directory from being created, which fails even when
    // records are not written.
    const HistoryStore blocked(temp / "file" / "state", 2000, 2'097'152);
    EXPECT_THROW(blocked.save(history, historyNow, 90, false), FileError);
}

// Export is pretty-printed with sorted keys and " : " between key and value; it returns text and
// creates no directory.
TEST_F(HistoryStoreTest, ExportOfAnEmptyHistory) {
    const Date at = *Date::parseISO8601("2026-03-08T07:00:00Z");
    EXPECT_EQ(store.exportDocument(SessionHistory(), at), "{\n"
                                                          "  \"active\" : [],\n"
                                                          "  \"awakeSeconds\" : 0,\n"
                                                          "  \"completed\" : [],\n"
                                                          "  \"exportedAt\" : \"2026-03-08T07:00:00Z\",\n"
                                                          "  \"schema\" : 1,\n"
                                                          "  \"scope\" : \"App-managed awake reasons\"\n"
                                                          "}");
    EXPECT_FALSE(std::filesystem::exists(directory));
}

// awakeSeconds adds the completed hour (3600) to the running session's 1800. That is counted from
// its start to the export time, not to its last observed time t-60, which would give 1740.
TEST_F(HistoryStoreTest, ExportCarriesRecordsWithISODates) {
    const Date at = *Date::parseISO8601("2026-03-08T12:00:00Z");
    const double t = at.secondsSince2001;
    const SessionRecord done = completedSessionRecord(t - 7200, t - 3600, "Render/Export");
    SessionHistory history = SessionHistory::recovering({done}, {});
    Hold hold;
    hold.id = UUID::random();
    hold.source = HoldSource::url;
    hold.label = "Link";
    history.receive({HoldHistoryEvent(hold, Date{t - 1800})}, Date{t - 60});

    const JSON document = parseJSON(store.exportDocument(history, at));
    EXPECT_EQ(document["schema"], 1);
    EXPECT_EQ(document["exportedAt"], "2026-03-08T12:00:00Z");
    EXPECT_EQ(document["awakeSeconds"], 3600 + 1800);
    ASSERT_EQ(document["completed"].size(), 1u);
    const JSON& completed = document["completed"][0];
    EXPECT_EQ(completed["startedAt"], "2026-03-08T10:00:00Z");
    EXPECT_EQ(completed["endedAt"], "2026-03-08T11:00:00Z");
    EXPECT_EQ(completed["label"], "Render/Export");
    EXPECT_EQ(completed["id"], done.id.string());
    ASSERT_EQ(document["active"].size(), 1u);
    EXPECT_EQ(document["active"][0]["startedAt"], "2026-03-08T11:30:00Z");
    EXPECT_EQ(document["active"][0]["lastObservedAt"], "2026-03-08T11:59:00Z");
    EXPECT_FALSE(document["active"][0].contains("endedAt"));

    // Keys are sorted at every level.
    std::vector<std::string> keys;
    for (auto it = completed.begin(); it != completed.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"endReason", "endedAt", "holdID", "id", "label", "lastObservedAt",
                                              "source", "startedAt"}));
}

// Each deep document throws JSONDecodeError whether it sits between two good lines or forms the
// whole active file. The failed load does not rewrite the active file.
TEST_F(HistoryStoreTest, TooDeeplyNestedFilesFailTheLoad) {
    const double t = historyNow.secondsSince2001 - 1000;
    const std::string completed = line(completedSessionRecord(t, t + 10));
    const std::string active = activeFile({running(t, t + 5)});
    // A deep line among good ones, and a deep active file beside a good records file.
    for (const auto& document : test::deepDocuments(50'000, completed)) {
        writeFile(recordsFile, completed + document.text + "\n" + completed);
        writeFile(activeFile_, "[]");
        EXPECT_THROW(store.load(historyNow, 90), JSONDecodeError) << "history.jsonl: " << document.shape;
    }
    for (const auto& document : test::deepDocuments(50'000, active)) {
        writeFile(recordsFile, completed);
        writeFile(activeFile_, document.text);
        EXPECT_THROW(store.load(historyNow, 90), JSONDecodeError)
            << "history-active.json: " << document.shape;
        EXPECT_EQ(readFile(activeFile_), document.text) << "the file is left alone";
    }
}

// Labels recorded longer in bytes than a hold's label may be (single characters of many
// kilobytes, as earlier versions recorded them) are cut as a hold's label is and counted, in
// history.jsonl and history-active.json alike; a label of 201 characters within the bytes stays
// an invalid record.
TEST_F(HistoryStoreTest, LabelsPastTheByteBoundAreCutWhereTheyAreRead) {
    // One 'a' followed by combining accents of 2 bytes each is a single character that runs past
    // three times the byte bound.
    std::string piledUp = "a";
    while (piledUp.size() < 3 * maximumBoundedTextBytes)
        piledUp += "\xCC\x81"; // U+0301
    const double t = historyNow.secondsSince2001 - 1000;
    struct Case {
        const char* name;
        std::string label;
        std::string kept;
    };
    // Cutting drops the oversized character whole: the kept text is only what came before it. In
    // the third case, 199 x's plus the piled-up character make 200 characters, so the record
    // passes the count rule and is cut by bytes.
    const Case cases[] = {
        {"one long character", piledUp, ""},
        {"a word before it", "Build " + piledUp, "Build "},
        {"200 characters past the bytes", std::string(199, 'x') + piledUp, std::string(199, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionRecord completed = completedSessionRecord(t, t + 10, c.label);
        writeFile(recordsFile, line(completed));
        writeFile(activeFile_, activeFile({running(t, t + 1)}));
        SessionHistory history = store.load(historyNow, 90);
        // labelsCut counts the labels cut by the latest load: one per case here.
        EXPECT_EQ(store.labelsCut(), 1u);
        const auto& records = history.records();
        const auto read = std::find_if(records.begin(), records.end(),
                                       [&](const SessionRecord& r) { return r.id == completed.id; });
        ASSERT_NE(read, records.end());
        EXPECT_EQ(read->label, c.kept);

        // The same label in a running session is cut too, and the session, closed as interrupted,
        // carries the cut label.
        SessionRecord live = running(t, t + 1);
        live.label = c.label;
        writeFile(recordsFile, "");
        writeFile(activeFile_, activeFile({live}));
        history = store.load(historyNow, 90);
        EXPECT_EQ(store.labelsCut(), 1u);
        ASSERT_EQ(history.records().size(), 1u); // closed as interrupted
        EXPECT_EQ(history.records().front().label, c.kept);
    }
    // A load with no long label sets the count back to 0.
    writeFile(recordsFile, line(completedSessionRecord(t, t + 10, "short")));
    writeFile(activeFile_, "[]");
    store.load(historyNow, 90);
    EXPECT_EQ(store.labelsCut(), 0u);
}
