#include "OculantCore/History/SessionHistory.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Settings/StatisticsContent.h"
#include "support/AppModelFixture.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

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
    Date now{800'000'000};
    std::vector<HoldHistoryEvent> events;

    HistoryBuilder& completed(HoldSource source, const std::string& label, double startedAgo, double endedAgo) {
        const Hold made = hold(source, label);
        events.emplace_back(made, now.adding(-startedAgo));
        events.emplace_back(made, now.adding(-endedAgo), HoldEndReason::stopped);
        return *this;
    }
    HistoryBuilder& running(HoldSource source, const std::string& label, double startedAgo) {
        events.emplace_back(hold(source, label), now.adding(-startedAgo));
        return *this;
    }
    SessionHistory make() const {
        SessionHistory history;
        // Events in time order, as the engine queues them.
        auto ordered = events;
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
        history.receive(ordered, now);
        return history;
    }
};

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
    const std::vector<std::pair<std::string, std::string>> cases{
        {"manual", "Manual"},   {"cli", "Command line"}, {"lease", "Agent lease"},   {"runner", "Command"},
        {"url", "Automation link"}, {"trigger", "Trigger"}, {"shortcut", "Shortcut"}, {"appleScript", "AppleScript"},
        {"future", "future"},
    };
    for (const auto& [raw, name] : cases)
        EXPECT_EQ(StatisticsContent::sourceName(raw), name);
    const auto choices = StatisticsContent::sourceChoices();
    ASSERT_EQ(choices.size(), 9u);
    EXPECT_EQ(choices[0], (StatisticsContent::Choice{"all", "All sources"}));
    EXPECT_EQ(choices[1], (StatisticsContent::Choice{"manual", "Manual"}));
    EXPECT_EQ(choices[8], (StatisticsContent::Choice{"appleScript", "AppleScript"}));
}

TEST(StatisticsContent, ReasonsRunningFirstThenNewestEndedFilteredBySource) {
    const auto history = HistoryBuilder{}
                             .completed(HoldSource::cli, "old build", 5000, 4000)
                             .completed(HoldSource::manual, "lunch", 3000, 2000)
                             .completed(HoldSource::cli, "new build", 1500, 100)
                             .running(HoldSource::manual, "later start", 50)
                             .running(HoldSource::cli, "earlier start", 600)
                             .make();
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
    EXPECT_EQ(content.visibleCount(), 150);
    content.setSource("cli");
    EXPECT_EQ(listTitles(content.list(history, builder.now, utcEnglish)).front(),
              "cli 50"); // the newest ended
}

TEST(StatisticsContent, RowsAndTotals) {
    HistoryBuilder builder;
    builder.completed(HoldSource::url, "Link", 3725, 0).running(HoldSource::lease, "Agent", 125);
    const auto history = builder.make();
    const auto active = StatisticsContent::row(history.active().front(), builder.now, utcEnglish);
    EXPECT_EQ(active.title, "Agent");
    EXPECT_TRUE(active.detail.starts_with("Agent lease \u00b7 ")) << active.detail;
    EXPECT_TRUE(active.detail.ends_with("\nActive")) << active.detail;
    EXPECT_EQ(active.duration, "2m 5s");
    // A running row follows the model's clock.
    EXPECT_EQ(StatisticsContent::row(history.active().front(), builder.now.adding(60), utcEnglish).duration, "3m 5s");

    const auto completed = StatisticsContent::row(history.records().front(), builder.now.adding(60), utcEnglish);
    EXPECT_EQ(completed.duration, "1h 2m");
    EXPECT_TRUE(completed.detail.ends_with(std::string("\n") + std::string(title(HoldEndReason::stopped))));
    // The start in the locale's abbreviated date and standard time.
    EXPECT_NE(completed.detail.find("Automation link \u00b7 "), std::string::npos);
    EXPECT_NE(completed.detail.find("2026"), std::string::npos) << completed.detail;
    EXPECT_NE(completed.detail.find(":"), std::string::npos) << completed.detail;

    // An end before the start is 0s.
    SessionRecord backwards = history.records().front();
    backwards.endedAt = backwards.startedAt.adding(-30);
    EXPECT_EQ(StatisticsContent::row(backwards, builder.now, utcEnglish).duration, "0s");

    EXPECT_EQ(StatisticsContent::totals(SessionHistory(), builder.now), (StatisticsContent::Totals{"0s", "0", "0"}));
    EXPECT_EQ(StatisticsContent::totals(history, builder.now), (StatisticsContent::Totals{"1h 2m", "1", "1"}));
}

TEST(StatisticsContent, ExportWritesAtomicallyPrivateAndReportsEveryFailure) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    StatisticsContent content;
    const auto path = f.state.path() / "out" / "oculant-history.json";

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
    content.exportHistory(*model, path, modeFailure);
    EXPECT_EQ(content.exportIssue(), "Couldn't export history: Set file mode: Operation not permitted");
    EXPECT_TRUE(std::filesystem::exists(path));

    // A write into a path whose folder is a file fails, also for root.
    content.exportHistory(*model, path / "below");
    ASSERT_TRUE(content.exportIssue().has_value());
    EXPECT_TRUE(content.exportIssue()->starts_with("Couldn't export history: ")) << *content.exportIssue();

    content.exportHistory(*model, path);
    EXPECT_EQ(content.exportIssue(), std::nullopt);
}
