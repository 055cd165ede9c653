/*
 * Tests SessionHistory, which turns hold events into session records. Started, extended and ended
 * events open, refresh and close a running session keyed by hold id. Each receive also checkpoints
 * the running sessions at the given time and trims completed records by age and count. The tests
 * also cover recovery from stored records, the order retention keeps, finishing and clearing
 * running sessions, statistics that merge overlapping time, and the validity and JSON coding of
 * SessionRecord. The helpers build holds, events and completed records with random ids, with dates
 * given in seconds.
 */
#include "OculantCore/History/SessionHistory.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <cmath>
#include <gtest/gtest.h>

#include <string>

using namespace oculant;

namespace {

// Each call gets a fresh random id, so every hold made here opens its own session, even when
// labels repeat.
Hold makeHold(const std::string& label = "Build", HoldSource source = HoldSource::cli) {
    Hold hold;
    hold.id = UUID::random();
    hold.source = source;
    hold.label = label;
    hold.createdAt = Date{0};
    return hold;
}

// The three event builders differ only in constructor arguments: no reason makes a started event,
// a reason makes an ended one, and an explicit kind makes an extension.
HoldHistoryEvent started(const Hold& hold, double at) { return HoldHistoryEvent(hold, Date{at}); }
HoldHistoryEvent extended(const Hold& hold, double at) {
    return HoldHistoryEvent(hold, Date{at}, std::nullopt, HoldEventKind::extended);
}
HoldHistoryEvent ended(const Hold& hold, double at, HoldEndReason reason = HoldEndReason::stopped) {
    return HoldHistoryEvent(hold, Date{at}, reason);
}

// The record ends at `end` with lastObservedAt equal to it and the reason expired, so it passes
// valid() and its duration is end minus start. Its holdID is random, so no hold in a test ever
// matches it.
SessionRecord completedRecord(double start, double end, const std::string& label = "done") {
    SessionRecord record;
    record.id = UUID::random();
    record.holdID = UUID::random();
    record.label = label;
    record.startedAt = Date{start};
    record.lastObservedAt = Date{end};
    record.endedAt = Date{end};
    record.endReason = HoldEndReason::expired;
    return record;
}

// Dates count seconds, so these are an hour and a day in seconds.
constexpr double hour = 3600;
constexpr double day = 86'400;

} // namespace

// The record id stays the same while the session goes from running to completed, and it is not the
// hold id.
TEST(SessionHistory, StartExtendAndEndMakeOneRecord) {
    SessionHistory history;
    Hold hold = makeHold("Original");
    history.receive({started(hold, 100), extended(hold, 150)}, Date{160});

    ASSERT_EQ(history.running().size(), 1u);
    const SessionRecord& running = history.running().at(hold.id);
    EXPECT_EQ(running.holdID, hold.id);
    EXPECT_EQ(running.source, HoldSource::cli);
    EXPECT_EQ(running.startedAt, Date{100});
    EXPECT_EQ(running.lastObservedAt, Date{160}); // checkpointed at `now`
    EXPECT_FALSE(running.endedAt);
    const UUID recordID = running.id;
    EXPECT_NE(recordID, hold.id);

    // Renaming the hold before the end event shows which event's label the finished record keeps.
    hold.label = "Renamed";
    history.receive({ended(hold, 200, HoldEndReason::expired)}, Date{210});
    EXPECT_TRUE(history.running().empty());
    ASSERT_EQ(history.records().size(), 1u);
    const SessionRecord& done = history.records()[0];
    EXPECT_EQ(done.id, recordID);
    EXPECT_EQ(done.label, "Renamed"); // the end event's label wins
    EXPECT_EQ(done.startedAt, Date{100});
    // The checkpoint moves to the end time 200, not to the receive time 210.
    EXPECT_EQ(done.lastObservedAt, Date{200});
    EXPECT_EQ(done.endedAt, Date{200});
    EXPECT_EQ(done.endReason, HoldEndReason::expired);
    // Duration is 200 - 100 = 100 seconds.
    EXPECT_EQ(done.duration(), 100);
    EXPECT_TRUE(done.valid());
}

// An end for a hold with no session leaves nothing behind.
TEST(SessionHistory, EventsWithoutAMatchingSession) {
    SessionHistory history;
    const Hold a = makeHold();
    history.receive({ended(a, 50)}, Date{60});
    EXPECT_TRUE(history.records().empty());
    EXPECT_TRUE(history.running().empty());

    // An extension of a hold with no session opens one at the event's time.
    history.receive({extended(a, 70)}, Date{80});
    ASSERT_EQ(history.running().size(), 1u);
    EXPECT_EQ(history.running().at(a.id).startedAt, Date{70});

    // An end dated before the start ends the session at its start.
    history.receive({ended(a, 10)}, Date{90});
    ASSERT_EQ(history.records().size(), 1u);
    // The end at 10 is clamped to the session start at 70, so both dates become 70 and the
    // duration is 0.
    EXPECT_EQ(history.records()[0].endedAt, Date{70});
    EXPECT_EQ(history.records()[0].lastObservedAt, Date{70});
    EXPECT_EQ(history.records()[0].duration(), 0);
}

// At 1024 running sessions, a further start is dropped rather than kept for later.
TEST(SessionHistory, RunningSessionsAreCappedAt1024) {
    SessionHistory history;
    std::vector<Hold> holds;
    std::vector<HoldHistoryEvent> events;
    for (int i = 0; i < 1024; ++i) {
        holds.push_back(makeHold());
        events.push_back(started(holds.back(), i));
    }
    history.receive(events, Date{2000});
    ASSERT_EQ(history.running().size(), 1024u);

    const Hold extra = makeHold();
    history.receive({started(extra, 2001)}, Date{2001});
    EXPECT_EQ(history.running().size(), 1024u);
    EXPECT_FALSE(history.running().contains(extra.id));

    // Events are applied in order within one receive: the end frees a slot before the start of
    // `extra` needs it, and the ended session becomes the only record.
    history.receive({ended(holds[0], 2002), started(extra, 2003)}, Date{2003});
    EXPECT_EQ(history.running().size(), 1024u);
    EXPECT_TRUE(history.running().contains(extra.id));
    EXPECT_EQ(history.records().size(), 1u);
}

// checkpoint sets lastObservedAt to the given time even when that is earlier than before, but
// never below the start.
TEST(SessionHistory, CheckpointNeverGoesBeforeTheStart) {
    SessionHistory history;
    const Hold hold = makeHold();
    history.receive({started(hold, 100)}, Date{500});
    history.checkpoint(Date{300});
    EXPECT_EQ(history.running().at(hold.id).lastObservedAt, Date{300}); // may go backwards
    history.checkpoint(Date{50});
    // Checkpoint 50 is before the start at 100, so 100 is kept.
    EXPECT_EQ(history.running().at(hold.id).lastObservedAt, Date{100});
}

TEST(SessionHistory, ReceiveTrimsByAgeAndCount) {
    const double now = 1000 * day;
    // tooOld ends one second past the 90-day limit and boundary ends exactly on it; only tooOld is
    // dropped, so a record ending exactly 90 days before `now` stays.
    const SessionRecord tooOld = completedRecord(now - 91 * day, now - 90 * day - 1);
    const SessionRecord boundary = completedRecord(now - 91 * day, now - 90 * day);
    const SessionRecord young = completedRecord(now - hour, now - 1);

    // An empty event list still checkpoints and trims.
    SessionHistory history = SessionHistory::recovering({young, tooOld, boundary}, {});
    const Hold hold = makeHold();
    history.receive({started(hold, now - 5)}, Date{now - 5});
    history.receive({}, Date{now});
    ASSERT_EQ(history.records().size(), 2u);
    // The kept records come out ordered by end, so boundary (90 days ago) comes before young (one
    // second ago), even though young was given first.
    EXPECT_EQ(history.records()[0], boundary);
    EXPECT_EQ(history.records()[1], young);
    EXPECT_EQ(history.running().at(hold.id).lastObservedAt, Date{now});

    std::vector<SessionRecord> many;
    for (int i = 0; i < 2001; ++i)
        many.push_back(completedRecord(now - 10 * hour, now - hour + i));
    history = SessionHistory::recovering(many, {});
    history.receive({}, Date{now});
    // 2001 records trim to 2000 by dropping the earliest end, many[0].
    ASSERT_EQ(history.records().size(), 2000u);
    EXPECT_EQ(history.records().front(), many[1]);
    EXPECT_EQ(history.records().back(), many.back());
}

// retain(cutoff, count) drops records ending before the cutoff, sorts by end, and keeps the newest
// `count`.
TEST(SessionHistory, RetainSortsByEndAndKeepsTheNewest) {
    SessionRecord noEnd = completedRecord(0, 500);
    noEnd.endedAt.reset();
    noEnd.endReason.reset();
    const SessionRecord early = completedRecord(0, 300);
    const SessionRecord late = completedRecord(0, 900);
    const SessionRecord sameEnd = completedRecord(100, 900);

    SessionHistory history = SessionHistory::recovering({late, noEnd, early, sameEnd}, {});
    // noEnd's checkpoint at 500 is not before 400, so it stays, while early, ended at 300, is
    // dropped.
    history.retain(Date{400}, 10); // a record without an end is judged by its last checkpoint
    ASSERT_EQ(history.records().size(), 3u);
    // noEnd sorts first because its checkpoint 500 is before the ends at 900.
    EXPECT_EQ(history.records()[0], noEnd);
    EXPECT_EQ(history.records()[1], late); // equal ends keep their order
    EXPECT_EQ(history.records()[2], sameEnd);

    // With a limit of one, the last record in the sorted order survives: sameEnd, which came after
    // late among the equal ends.
    history.retain(Date{0}, 1);
    ASSERT_EQ(history.records().size(), 1u);
    EXPECT_EQ(history.records()[0], sameEnd);

    const Hold running = makeHold();
    history.receive({started(running, 1000)}, Date{1000});
    // A count of zero empties the completed records but leaves running sessions alone.
    history.retain(Date{0}, 0);
    EXPECT_TRUE(history.records().empty());
    EXPECT_EQ(history.running().size(), 1u);
}

TEST(SessionHistory, FinishActiveEndsSessionsInStartOrder) {
    // Many holds, so that an order taken from the map (random hold ids) would show.
    SessionHistory history;
    std::vector<Hold> holds;
    std::vector<HoldHistoryEvent> events;
    for (int i = 0; i < 40; ++i) {
        holds.push_back(makeHold("hold " + std::to_string(i)));
        // 7 and 40 have no common factor, so (i * 7) % 40 hits each offset 0..39 exactly once,
        // giving starts 100..139 in a shuffled order.
        events.push_back(started(holds.back(), 100 + (i * 7) % 40)); // starts out of event order
    }
    history.receive(events, Date{150});
    // 120 falls inside the range of starts, so some sessions end at 120 and the later ones are
    // clamped to their own start.
    history.finishActive(Date{120}, HoldEndReason::recordingDisabled);

    EXPECT_TRUE(history.running().empty());
    ASSERT_EQ(history.records().size(), 40u);
    for (size_t i = 0; i < history.records().size(); ++i) {
        const SessionRecord& record = history.records()[i];
        // Records are appended in start order, so the i-th record started at 100 + i.
        EXPECT_EQ(record.startedAt, Date{100.0 + static_cast<double>(i)});
        EXPECT_EQ(record.endReason, HoldEndReason::recordingDisabled);
        // Sessions that started after the given time end at their start.
        const Date expectedEnd = record.startedAt < Date{120} ? Date{120} : record.startedAt;
        EXPECT_EQ(record.endedAt, expectedEnd);
        EXPECT_EQ(record.lastObservedAt, expectedEnd);
    }
}

TEST(SessionHistory, ClearRestartsRunningSessions) {
    SessionHistory history;
    const Hold a = makeHold(), b = makeHold(), c = makeHold();
    // c starts and ends in the same batch, so only a and b are still running when clear is called.
    history.receive({started(a, 10), started(b, 20), started(c, 30), ended(c, 40)}, Date{50});
    const UUID recordA = history.running().at(a.id).id;
    // clear drops every completed record and restarts each running session at the given time while
    // keeping its record id.
    history.clear(Date{100});
    EXPECT_TRUE(history.records().empty());
    ASSERT_EQ(history.running().size(), 2u);
    for (const auto& record : history.active()) {
        EXPECT_EQ(record.startedAt, Date{100});
        EXPECT_EQ(record.lastObservedAt, Date{100});
    }
    EXPECT_EQ(history.running().at(a.id).id, recordA);
}

// The first statistics field is seconds of time covered, with overlaps merged; the other two are
// counts.
TEST(SessionHistory, StatisticsCountOverlapsOnce) {
    const double ten = 10 * hour;
    SessionHistory history = SessionHistory::recovering(
        {completedRecord(ten, ten + hour), completedRecord(ten + 0.5 * hour, ten + 2 * hour)}, {});
    // [10h, 11h] and [10.5h, 12h] merge into 10h..12h, giving 7200 seconds instead of 3600 + 5400
    // = 9000.
    EXPECT_EQ(history.statistics(Date{ten + 3 * hour}), (HistoryStatistics{7200, 2, 2}));

    const Hold running = makeHold();
    history.receive({started(running, ten + 1.5 * hour)}, Date{ten + 1.5 * hour});
    // The running session covers 11.5h up to `now` at 12.5h, which stretches the merged span to
    // 10h..12.5h, 9000 seconds. The middle count rises to 3 and the last stays at 2.
    EXPECT_EQ(history.statistics(Date{ten + 2.5 * hour}), (HistoryStatistics{9000, 3, 2}));

    // A session contained in another adds nothing; a `now` before a running start adds nothing.
    history = SessionHistory::recovering({completedRecord(0, 100), completedRecord(20, 30)}, {});
    history.receive({started(running, 500)}, Date{500});
    // [20, 30] lies inside [0, 100], so the total is 100. The running start at 500 is after `now`
    // at 400 and adds no time, though it still counts in the middle field.
    EXPECT_EQ(history.statistics(Date{400}), (HistoryStatistics{100, 3, 2}));
    EXPECT_EQ(SessionHistory().statistics(Date{0}), (HistoryStatistics{0, 0, 0}));
}

// The second argument of recovering holds stored running sessions. Each one is closed as
// interrupted at its last checkpoint, never earlier than its start.
TEST(SessionHistory, RecoveringClosesInterruptedSessions) {
    const SessionRecord finished = completedRecord(0, 50);
    SessionRecord alreadyDone = finished;
    alreadyDone.endedAt.reset();
    alreadyDone.endReason.reset();
    SessionRecord interrupted = completedRecord(100, 160);
    interrupted.endedAt.reset();
    interrupted.endReason.reset();
    SessionRecord backwards = interrupted;
    backwards.id = UUID::random();
    backwards.lastObservedAt = Date{90}; // before its start

    // alreadyDone shares finished's id, and no second record comes from it, so three records
    // remain.
    const SessionHistory history = SessionHistory::recovering({finished}, {alreadyDone, interrupted, backwards});
    EXPECT_TRUE(history.running().empty());
    ASSERT_EQ(history.records().size(), 3u);
    EXPECT_EQ(history.records()[0], finished);
    EXPECT_EQ(history.records()[1].id, interrupted.id);
    EXPECT_EQ(history.records()[1].endedAt, Date{160});
    EXPECT_EQ(history.records()[1].endReason, HoldEndReason::interrupted);
    // backwards was last checkpointed at 90, before its start at 100, so it ends at its start.
    EXPECT_EQ(history.records()[2].endedAt, Date{100});
    EXPECT_EQ(history.records()[2].lastObservedAt, Date{100});
}

TEST(SessionRecord, Validity) {
    // A label of exactly 200 characters is still within the limit.
    const SessionRecord good = completedRecord(100, 200, std::string(200, 'x'));
    EXPECT_TRUE(good.valid());

    SessionRecord running = good;
    running.endedAt.reset();
    running.endReason.reset();
    EXPECT_TRUE(running.valid());

    // 200 user-perceived characters that take more than 200 bytes are fine.
    SessionRecord wide = good;
    wide.label.clear();
    for (int i = 0; i < 200; ++i)
        wide.label += "e\u0301";
    EXPECT_TRUE(wide.valid());

    struct Case {
        const char* name;
        void (*change)(SessionRecord&);
    };
    // Each case breaks one rule on a copy of the good record, so any failure points at that rule.
    const Case cases[] = {
        {"201 characters", [](SessionRecord& r) { r.label = std::string(201, 'x'); }},
        {"reason without end", [](SessionRecord& r) { r.endedAt.reset(); }},
        {"end without reason", [](SessionRecord& r) { r.endReason.reset(); }},
        {"checkpoint before start", [](SessionRecord& r) { r.lastObservedAt = Date{99}; }},
        {"end before start", [](SessionRecord& r) { r.endedAt = Date{99}; }},
        {"infinite start", [](SessionRecord& r) { r.startedAt = Date{INFINITY}; }},
        {"NaN checkpoint", [](SessionRecord& r) { r.lastObservedAt = Date{NAN}; }},
        {"infinite end", [](SessionRecord& r) { r.endedAt = Date{INFINITY}; }},
    };
    for (const auto& c : cases) {
        SessionRecord record = good;
        c.change(record);
        EXPECT_FALSE(record.valid()) << c.name;
    }

    // The end is not compared with the last checkpoint.
    SessionRecord endBeforeCheckpoint = good;
    // End 150 is before the checkpoint at 200 but after the start, so the record stays valid.
    endBeforeCheckpoint.endedAt = Date{150};
    EXPECT_TRUE(endBeforeCheckpoint.valid());

    // A running record's duration runs from its start to its last checkpoint. A checkpoint before
    // the start, or NaN, gives 0 instead of a negative or NaN value.
    SessionRecord negative = running;
    negative.lastObservedAt = Date{50};
    EXPECT_EQ(negative.duration(), 0);
    negative.lastObservedAt = Date{NAN};
    EXPECT_EQ(negative.duration(), 0);
}

TEST(SessionRecord, Coding) {
    SessionRecord record;
    record.id = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    record.holdID = *UUID::parse("0B5D1E2F-0000-4000-8000-000000000001");
    record.source = HoldSource::appleScript;
    record.label = "A/B";
    record.startedAt = Date{10.25};
    record.lastObservedAt = Date{70};
    // The compact output has keys in declaration order and the slash escaped as \/. The unset end
    // keys are left out, and 70 is written without a fraction.
    EXPECT_EQ(writeJSON(record.toJSON()),
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","holdID":"0B5D1E2F-0000-4000-8000-000000000001",)"
              R"("source":"appleScript","label":"A\/B","startedAt":10.25,"lastObservedAt":70})");
    EXPECT_EQ(SessionRecord::fromJSON(record.toJSON()), record);

    record.endedAt = Date{70};
    record.endReason = HoldEndReason::lowPowerMode;
    EXPECT_EQ(SessionRecord::fromJSON(parseJSON(writeJSON(record.toJSON()))), record);
    // In ISO 8601 form, 10.25 seconds is written as 00:00:10, so the fraction is dropped. This
    // form is only inspected here, not decoded back.
    const JSON iso = record.toJSON(SessionDateEncoding::iso8601);
    EXPECT_EQ(iso["startedAt"], "2001-01-01T00:00:10Z");
    EXPECT_EQ(iso["endedAt"], "2001-01-01T00:01:10Z");
    EXPECT_EQ(iso["endReason"], "lowPowerMode");

    // endedAt and endReason are optional and absent from this list; each key listed here is
    // required.
    for (const char* key : {"id", "holdID", "source", "label", "startedAt", "lastObservedAt"}) {
        JSON bad = record.toJSON();
        bad.erase(key);
        EXPECT_THROW(SessionRecord::fromJSON(bad), JSONDecodeError) << key;
    }
    // These cover a raw value in the wrong case, an unknown source, a date given as a string, an
    // id that is not a UUID and a label that is a number.
    const std::pair<const char*, JSON> changes[] = {
        {"source", "menu"}, {"endReason", "Stopped"}, {"startedAt", "10"}, {"id", "nope"}, {"label", 3},
    };
    for (const auto& [key, value] : changes) {
        JSON bad = record.toJSON();
        bad[key] = value;
        EXPECT_THROW(SessionRecord::fromJSON(bad), JSONDecodeError) << key;
    }
}
