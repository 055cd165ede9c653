#pragma once

#include "OculantCore/History/SessionRecord.h"
#include "OculantPlatform/Foundation/Files.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

class AppModel;
class Calendar;
class SessionHistory;

// The Statistics page without widgets: its page-local state (the source filter, how many
// reasons show, the last export failure), the texts it shows, read afresh from the model at
// every refresh, and what its controls change.
class StatisticsContent {
public:
    static constexpr const char* localEyebrow = "LOCAL HISTORY";
    static constexpr const char* recordTitle = "Save awake history";
    static constexpr const char* recordDetail = "Stored only on this Mac. No analytics or uploads.";
    static constexpr const char* retentionTitle = "Keep recent history";
    static constexpr const char* retentionDetail = "Up to 2,000 completed reasons (2 MB) and 1,024 active reasons.";
    static constexpr const char* retentionLabel = "Retention";
    static constexpr const char* totalsEyebrow = "RETAINED TOTALS";
    static constexpr const char* holdTimeCaption = "Hold time";
    static constexpr const char* completedCaption = "Completed reasons";
    static constexpr const char* activeCaption = "Active reasons";
    static constexpr const char* totalsNote =
        "Time requested by Oculant, with overlapping reasons counted once. Commands running without the app have "
        "separate holds and aren't recorded.";
    static constexpr const char* sourceLabel = "Source";
    static constexpr const char* exportTitle = "Export JSON\u2026";
    static constexpr const char* clearTitle = "Clear history\u2026";
    static constexpr const char* reasonsEyebrow = "RECENT REASONS";
    static constexpr const char* noReasons = "No recorded reasons yet.";
    static constexpr const char* showMoreTitle = "Show more";
    static constexpr const char* checkpointNote =
        "Active history checkpoints every 20 seconds. After an interruption, the old segment ends at its last "
        "checkpoint; restored timers start a new segment. Changing the system clock can affect wall-clock durations.";
    static constexpr const char* exportFileName = "oculant-history.json";
    static constexpr const char* exportFailurePrefix = "Couldn't export history: ";
    static constexpr const char* clearAlertTitle = "Clear saved history?";
    static constexpr const char* clearAlertMessage =
        "Completed records are removed. Active reasons keep running and their history starts again now.";
    static constexpr const char* clearConfirmTitle = "Clear history";
    static constexpr const char* clearCancelTitle = "Cancel";
    static constexpr const char* activeEnd = "Active";

    static constexpr const char* allSources = "all";
    static constexpr int pageSize = 50;

    struct Choice {
        std::string value;
        std::string title;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    // The filter menu: "All sources", then every source by its name.
    static std::vector<Choice> sourceChoices();
    // Days and title of the retention menu's choices.
    static constexpr std::array<std::pair<int, const char*>, 3> retentionChoices{
        {{7, "7 days"}, {30, "30 days"}, {90, "90 days"}}};

    // The name a source's raw value is shown by; an unknown value is shown unchanged.
    static std::string sourceName(std::string_view rawValue);
    // "1h 2m", "2m 5s", "0s": whole seconds of `seconds`, negative and not-a-number as 0.
    static std::string duration(double seconds);
    // How much longer a duration of `seconds` that grows with the clock reads as it does:
    // duration(seconds + t) changes at t; none when it never does (not a number, past the
    // largest duration).
    static std::optional<double> durationChangesIn(double seconds);
    // The running records, oldest start first, then the completed ones, most recently ended
    // first; only those of `source` unless it is "all".
    static std::vector<SessionRecord> reasons(const SessionHistory& history, std::string_view source);

    struct Totals {
        std::string holdTime;
        std::string completed;
        std::string active;
        friend bool operator==(const Totals&, const Totals&) = default;
    };
    static Totals totals(const SessionHistory& history, Date now);

    struct ReasonRow {
        UUID id;
        std::string title;
        // "<source> · <start>", a line break, then the end reason's title or "Active".
        std::string detail;
        std::string duration;
        friend bool operator==(const ReasonRow&, const ReasonRow&) = default;
    };
    // A running record's duration runs to `now`.
    static ReasonRow row(const SessionRecord& record, Date now, const Calendar& calendar);

    struct List {
        std::vector<ReasonRow> rows; // the first `visibleCount` reasons
        bool showsMore = false;      // more reasons than rows
    };
    List list(const SessionHistory& history, Date now, const Calendar& calendar) const;
    // The first moment after `now` at which the totals or a running reason's duration read
    // differently with the history as it is (whatever the filter lists: a little too often
    // when it hides one, never too late); none without running reasons.
    static std::optional<Date> changesAt(const SessionHistory& history, Date now);

    const std::string& source() const { return m_source; }
    // The count of visible reasons stays as it is.
    void setSource(std::string source) { m_source = std::move(source); }
    int visibleCount() const { return m_visibleCount; }
    void showMore() { m_visibleCount += pageSize; }
    const std::optional<std::string>& exportIssue() const { return m_exportIssue; }

    // Writes the model's export document to `destination` (atomically, mode 0600); any failure,
    // a failed mode change included, becomes the export issue, a success clears it.
    using FileWriter = std::function<void(const std::filesystem::path&, std::string_view)>;
    void exportHistory(AppModel& model, const std::filesystem::path& destination,
                       const FileWriter& write = writeFileAtomically);

    // The two history settings, through the model's settings setter.
    static void setHistoryEnabled(AppModel& model, bool enabled);
    static void setRetentionDays(AppModel& model, int days);

private:
    std::string m_source = allSources;
    int m_visibleCount = pageSize;
    std::optional<std::string> m_exportIssue;
};

} // namespace oculant
