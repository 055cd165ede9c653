/*
 * Tests the statistics content: the duration text and when it next changes, source names and
 * filter choices, the reason list, single rows, totals, and the history export. HistoryBuilder
 * turns start and end offsets around a fixed now into hold events, sorts them by time and hands
 * them to a SessionHistory. The static StatisticsContent helpers read from that history. A
 * StatisticsContent instance keeps a source filter and a visible count that grows by fifty, so the
 * order of setSource, showMore and list calls decides what a list shows. The export test writes
 * into the model fixture's state folder and checks the file mode and each failure text.
 */
#include "OculantCore/History/SessionHistory.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Settings/StatisticsContent.h"
#include "support/AppModelFixture.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// A fresh random id per call keeps two holds with the same label distinct.
Hold hold(HoldSource source, const std::string& label) {
    Hold made;
    made.id = UUID::random();
    made.source = source;
    made.label = label;
    return made;
}

// A history as the model keeps one: completed records (ended at the given seconds, newest last)
// and running ones, around `now`.
struct HistoryBuilder {
    // A fixed reference time in seconds. Every offset below is subtracted from it, so startedAgo
    // 5000 means 5000 seconds before now.
    Date now{800'000'000};
    std::vector<HoldHistoryEvent> events;

    // Adds a start event and a stopped end event for one hold. startedAgo must exceed endedAgo for
    // the interval to run forward.
    HistoryBuilder& completed(HoldSource source, const std::string& label, double startedAgo, double endedAgo) {
        const Hold made = hold(source, label);
        events.emplace_back(made, now.adding(-startedAgo));
        events.emplace_back(made, now.adding(-endedAgo), HoldEndReason::stopped);
        return *this;
    }
    // Adds only a start event, so the hold is still running at now.
    HistoryBuilder& running(HoldSource source, const std::string& label, double startedAgo) {
        events.emplace_back(hold(source, label), now.adding(-startedAgo));
        return *this;
    }
    SessionHistory make() const {
        SessionHistory history;
        // Events in time order, as the engine queues them.
        auto ordered = events;
        // A stable sort keeps builder order for events that share a moment.
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
        history.receive(ordered, now);
        return history;
    }
};

// Reduces records to labels and rows to titles, so orders can be compared as plain strings.
std::vector<std::string> labels(const std::vector<SessionRecord>& records) {
    std::vector<std::string> made;
    for (const auto& record : records)
        made.push_back(record.label);
    return made;
}

std::vector<std::string> listTitles(const StatisticsContent::List& list) {
    std::vector<std::string> made;
    for (const auto& row : list.rows)
        made.push_back(row.title);
    return made;
}

} // namespace

TEST(StatisticsContent, DurationText) {
    // Below a minute the text is truncated whole seconds, so 59.9 reads 59s. Below an hour it
    // shows minutes and seconds. From an hour on it shows hours and minutes with no day unit, so
    // 90000 reads 25h 0m. Negative and NaN inputs read 0s, and infinity reads the same as a very
    // large finite value.
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0s"},
        {59.9, "59s"},
        {60, "1m 0s"},
        {125, "2m 5s"},
        {3599, "59m 59s"},
        {3600, "1h 0m"},
        {3725, "1h 2m"},
        {90000, "25h 0m"},
        {-5, "0s"},
        {std::nan(""), "0s"},
        {std::numeric_limits<double>::infinity(), "1281023894007607h 45m"},
        {1e30, "1281023894007607h 45m"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(StatisticsContent::duration(seconds), text) << seconds;
}

TEST(StatisticsContent, SourceNamesAndFilterChoices) {
    // A raw name missing from the table comes back unchanged, as "future" shows.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"manual", "Manual"},   {"cli", "Command line"}, {"lease", "Agent lease"},   {"runner", "Command"},
        {"url", "Automation link"}, {"trigger", "Trigger"}, {"shortcut", "Shortcut"}, {"appleScript", "AppleScript"},
        {"future", "future"},
    };
    for (const auto& [raw, name] : cases)
        EXPECT_EQ(StatisticsContent::sourceName(raw), name);
    const auto choices = StatisticsContent::sourceChoices();
    // The choices are an all-sources entry followed by one entry per named source. Only the first
    // two and the last are checked.
    ASSERT_EQ(choices.size(), 9u);
    EXPECT_EQ(choices[0], (StatisticsContent::Choice{"all", "All sources"}));
    EXPECT_EQ(choices[1], (StatisticsContent::Choice{"manual", "Manual"}));
    EXPECT_EQ(choices[8], (StatisticsContent::Choice{"appleScript", "AppleScript"}));
}

TEST(StatisticsContent, ReasonsRunningFirstThenNewestEndedFilteredBySource) {
    // The completed holds end 4000 (old build), 2000 (lunch) and 100 (new build) seconds before
    // now. The running holds started 600 and 50 seconds before now.
    const auto history = HistoryBuilder{}
                             .completed(HoldSource::cli, "old build", 5000, 4000)
                             .completed(HoldSource::manual, "lunch", 3000, 2000)
                             .completed(HoldSource::cli, "new build", 1500, 100)
                             .running(HoldSource::manual, "later start", 50)
                             .running(HoldSource::cli, "earlier start", 600)
                             .make();
    // Running records come first, earliest start leading, then completed ones with the newest end
    // first. A source with no records gives an empty list.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"all", {"earlier start", "later start", "new build", "lunch", "old build"}},
        {"cli", {"earlier start", "new build", "old build"}},
        {"manual", {"later start", "lunch"}},
        {"url", {}},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(labels(StatisticsContent::reasons(history, source)), expected) << source;
}

TEST(StatisticsContent, ShowMoreGrowsByFiftyAndSurvivesTheFilter) {
    HistoryBuilder builder;
    // The cli records end 9995 down to 9495 seconds before now, so cli 50 ends last. Every manual
    // record ends within the last 5000 seconds, so all of them are newer than any cli record.
    for (int index = 0; index < 51; ++index)
        builder.completed(HoldSource::cli, "cli " + std::to_string(index), 10'000 - index * 10.0, 10'000 - index * 10.0 - 5);
    for (int index = 0; index < 50; ++index)
        builder.completed(HoldSource::manual, "manual " + std::to_string(index), 5'000 - index * 10.0, 5'000 - index * 10.0 - 5);
    const auto history = builder.make();

    StatisticsContent content;
    struct Step {
        const char* source;
        bool showMore;
        std::size_t rows;
        bool more;
    };
    // One instance carries its visible count across filters. The count starts at 50 and each
    // showMore adds 50; setSource does not reset it. After the cli showMore the count is 100, so
    // "all" shows 100 of its 101 rows until the second showMore.
    const std::vector<Step> steps{
        {"all", false, 50, true},     // 101 reasons
        {"manual", false, 50, false}, // exactly 50
        {"cli", false, 50, true},     // 51
        {"cli", true, 51, false},     // the 51st shows, "Show more" goes
        {"manual", false, 50, false},
        {"all", false, 100, true},    // the count stayed at 100
        {"all", true, 101, false},
        {"url", false, 0, false},
    };
    for (const auto& step : steps) {
        content.setSource(step.source);
        if (step.showMore)
            content.showMore();
        const auto list = content.list(history, builder.now, utcEnglish);
        EXPECT_EQ(list.rows.size(), step.rows) << step.source;
        EXPECT_EQ(list.showsMore, step.more) << step.source;
    }
    // Two showMore calls took the count from 50 to 150, even though no list is that long.
    EXPECT_EQ(content.visibleCount(), 150);
    content.setSource("cli");
    // Within cli, the list leads with the newest ended record, cli 50.
    EXPECT_EQ(listTitles(content.list(history, builder.now, utcEnglish)).front(),
              "cli 50"); // the newest ended
}

TEST(StatisticsContent, RowsAndTotals) {
    HistoryBuilder builder;
    // A completed url hold lasting 3725 seconds and ending now, and a lease hold that has been
    // running for 125 seconds.
    builder.completed(HoldSource::url, "Link", 3725, 0).running(HoldSource::lease, "Agent", 125);
    const auto history = builder.make();
    // A row's detail is the source name, a middle dot, the start text, then a new line with either
    // Active or the end reason's title.
    const auto active = StatisticsContent::row(history.active().front(), builder.now, utcEnglish);
    EXPECT_EQ(active.title, "Agent");
    EXPECT_TRUE(active.detail.starts_with("Agent lease \u00b7 ")) << active.detail;
    EXPECT_TRUE(active.detail.ends_with("\nActive")) << active.detail;
    EXPECT_EQ(active.duration, "2m 5s");
    // A running row follows the model's clock.
    EXPECT_EQ(StatisticsContent::row(history.active().front(), builder.now.adding(60), utcEnglish).duration, "3m 5s");

    // A completed row shows its fixed interval whatever time is passed in: 3725 seconds reads 1h
    // 2m.
    const auto completed = StatisticsContent::row(history.records().front(), builder.now.adding(60), utcEnglish);
    EXPECT_EQ(completed.duration, "1h 2m");
    EXPECT_TRUE(completed.detail.ends_with(std::string("\n") + std::string(title(HoldEndReason::stopped))));
    // The start in the locale's abbreviated date and standard time.
    EXPECT_NE(completed.detail.find("Automation link \u00b7 "), std::string::npos);
    EXPECT_NE(completed.detail.find("2026"), std::string::npos) << completed.detail;
    EXPECT_NE(completed.detail.find(":"), std::string::npos) << completed.detail;

    // An end before the start is 0s.
    SessionRecord backwards = history.records().front();
    // Moves the end 30 seconds before the start. The negative interval reads 0s.
    backwards.endedAt = backwards.startedAt.adding(-30);
    EXPECT_EQ(StatisticsContent::row(backwards, builder.now, utcEnglish).duration, "0s");

    // Totals are the hold time, the completed count and the active count, each as text. An empty
    // history reads 0s, 0 and 0.
    EXPECT_EQ(StatisticsContent::totals(SessionHistory(), builder.now), (StatisticsContent::Totals{"0s", "0", "0"}));
    // Overlapping time counts once: the running 125 seconds lie inside the completed hold's 3725,
    // so the hold time stays 1h 2m.
    EXPECT_EQ(StatisticsContent::totals(history, builder.now), (StatisticsContent::Totals{"1h 2m", "1", "1"}));
}

TEST(StatisticsContent, KnowsHowLongAGrowingDurationReadsTheSame) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Each wait is the time until the text next changes. For example, 3725 reads 1h 2m until 3780,
    // so the wait is 55, and 125 reads 2m 5s until 126. NaN and infinity have no next change.
    const std::vector<std::pair<double, std::optional<double>>> cases{
        {0, 1},           {0.25, 0.75}, {-5, 6}, // "0s" until a whole second has passed
        {59.5, 0.5},      {125, 1},              // seconds below an hour
        {3599.5, 0.5},                           // "59m 59s" turns into "1h 0m"
        {3600, 60},       {3725, 55},            // whole minutes from an hour on
        {nan, std::nullopt}, {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& [seconds, wait] : cases) {
        EXPECT_EQ(StatisticsContent::durationChangesIn(seconds), wait) << seconds;
        if (!wait)
            continue;
        // A millisecond short of the wait the text is unchanged, so the wait is not too short. At
        // the wait it differs, so the wait is not too long.
        EXPECT_EQ(StatisticsContent::duration(seconds + *wait - 0.001), StatisticsContent::duration(seconds));
        EXPECT_NE(StatisticsContent::duration(seconds + *wait), StatisticsContent::duration(seconds));
    }
}

// Walks the clock from change to change over ten minutes: just before each announced moment the
// totals and the running rows read as at the last change, just after it something differs.
TEST(StatisticsContent, KnowsWhenTheRunningTextsReadDifferently) {
    HistoryBuilder builder;
    builder.completed(HoldSource::url, "Link", 7300, 7200).running(HoldSource::lease, "Agent", 125.5);
    builder.running(HoldSource::cli, "Build", 3590.25);
    const auto history = builder.make();
    // Collects every text that moves with the clock: the three totals and each running row's
    // duration.
    const auto texts = [&](Date at) {
        const auto totals = StatisticsContent::totals(history, at);
        std::vector<std::string> shown{totals.holdTime, totals.completed, totals.active};
        for (const auto& record : history.active())
            shown.push_back(StatisticsContent::row(record, at, utcEnglish).duration);
        return shown;
    };
    Date at = builder.now;
    auto shown = texts(at);
    int changes = 0;
    // Hops from each announced change to one microsecond past it, across ten minutes of clock.
    while (at < builder.now.adding(600)) {
        // changesAt gives the earliest moment after at when any of these texts changes. There is
        // always one while something is running.
        const auto change = StatisticsContent::changesAt(history, at);
        ASSERT_TRUE(change);
        ASSERT_GT(*change, at);
        // A millisecond before the announced moment everything still reads as it did after the
        // previous change.
        EXPECT_EQ(texts(change->adding(-0.001)), shown) << "change " << changes;
        // The hold time is a sum of intervals: its moment is good to a fraction of a microsecond.
        at = change->adding(1e-6);
        const auto next = texts(at);
        EXPECT_NE(next, shown) << "change " << changes;
        shown = next;
        ++changes;
    }
    // "Agent" counts its seconds at 0.5 to 600.5 (601); "Build" its last ten below the hour, at
    // 0.75 to 9.75, then its minutes at 69.75 to 549.75 (10 and 9); the hold time (1h 1m 30.25s)
    // its minutes at 29.75 to 569.75 (10).
    EXPECT_EQ(changes, 630);

    // With nothing running nothing moves, so there is no next moment.
    EXPECT_FALSE(StatisticsContent::changesAt(SessionHistory(), builder.now));
    const auto completedOnly = HistoryBuilder().completed(HoldSource::url, "Link", 60, 0).make();
    EXPECT_FALSE(StatisticsContent::changesAt(completedOnly, builder.now)) << "completed records stand still";
}

TEST(StatisticsContent, ExportWritesAtomicallyPrivateAndReportsEveryFailure) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    StatisticsContent content;
    // The test does not create the out folder, so the export has to make it.
    const auto path = f.state.path() / "out" / "oculant-history.json";

    // A zero umask shows that the export sets 0600 itself rather than getting it from the process
    // mask. The old mask is put back right after.
    const mode_t previous = ::umask(0);
    content.exportHistory(*model, path);
    ::umask(previous);
    EXPECT_EQ(content.exportIssue(), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(path).find("\"scope\""), std::string::npos);

    // A failed mode change after the bytes were written still fails the export; the file stays.
    const auto modeFailure = [](const std::filesystem::path& target, std::string_view bytes) {
        writeFileAtomically(target, bytes);
        throw FileError(FileError::Kind::system, EPERM, systemErrorText("Set file mode", EPERM));
    };
    // The permission error reaches exportIssue as the permission text, and the file written before
    // the throw is left in place.
    content.exportHistory(*model, path, modeFailure);
    EXPECT_EQ(content.exportIssue(), "Couldn't export history: Oculant isn't allowed to use the file. Check the "
                                     "permissions of the file and its folder.");
    EXPECT_TRUE(std::filesystem::exists(path));

    // A write into a path whose folder is a file fails, also for root.
    content.exportHistory(*model, path / "below");
    ASSERT_TRUE(content.exportIssue().has_value());
    EXPECT_TRUE(content.exportIssue()->starts_with("Couldn't export history: ")) << *content.exportIssue();

    // A successful export clears the issue left by the earlier failures.
    content.exportHistory(*model, path);
    EXPECT_EQ(content.exportIssue(), std::nullopt);
}
