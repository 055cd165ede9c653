/*
 * Builds the statistics page's text from SessionHistory: the source filter choices, the totals,
 * the reason rows and the moment the shown durations next change. durationChangesIn mirrors
 * duration's format, so changesAt can schedule a refresh for when the text would change. The
 * history settings are changed by copying the whole AppSettings, altering one field and handing it
 * to settingsChanges.
 */
#include "OculantModel/Settings/StatisticsContent.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantCore/History/SessionHistory.h"
#include "OculantCore/Time/DateTimeText.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantPlatform/Foundation/InertText.h"

#include <algorithm>
#include <cmath>

namespace oculant {

namespace {

// This order is the filter menu's order after "All sources"; sourceName shows the raw value for
// any source not listed here.
constexpr std::array<std::pair<HoldSource, const char*>, 8> sourceNames{{
    {HoldSource::manual, "Manual"},
    {HoldSource::cli, "Command line"},
    {HoldSource::lease, "Agent lease"},
    {HoldSource::runner, "Command"},
    {HoldSource::url, "Automation link"},
    {HoldSource::trigger, "Trigger"},
    {HoldSource::shortcut, "Shortcut"},
    {HoldSource::appleScript, "AppleScript"},
}};

} // namespace

std::vector<StatisticsContent::Choice> StatisticsContent::sourceChoices() {
    std::vector<Choice> choices{{allSources, "All sources"}};
    for (const auto& [source, name] : sourceNames)
        choices.push_back({std::string(rawValue(source)), name});
    return choices;
}

std::string StatisticsContent::sourceName(std::string_view raw) {
    for (const auto& [source, name] : sourceNames)
        if (rawValue(source) == raw)
            return name;
    return std::string(raw);
}

// NaN and negative values show as "0s". The 2^62 clamp keeps the cast to long long in range.
// Examples: 59.9 gives "59s", 125 gives "2m 5s", and 3725 gives "1h 2m".
std::string StatisticsContent::duration(double seconds) {
    constexpr double limit = 4611686018427387904.0; // 2^62
    const double clamped = std::isnan(seconds) ? 0 : std::clamp(seconds, 0.0, limit);
    const auto whole = static_cast<long long>(clamped);
    if (whole >= 3600)
        return std::to_string(whole / 3600) + "h " + std::to_string(whole % 3600 / 60) + "m";
    if (whole >= 60)
        return std::to_string(whole / 60) + "m " + std::to_string(whole % 60) + "s";
    return std::to_string(whole) + "s";
}

// Returns the seconds until duration() shows different text. For 125.4 the next value is 126, a
// wait of 0.6. For 3725.2, 3725 / 60 = 62, so the next value is 63 × 60 = 3780, a wait of 54.8.
// For -2 the wait is 3, since the text stays "0s" until 1.
std::optional<double> StatisticsContent::durationChangesIn(double seconds) {
    constexpr double limit = 4611686018427387904.0; // 2^62, as duration() clamps
    if (std::isnan(seconds) || seconds >= limit)
        return std::nullopt;
    if (seconds < 1)
        return 1 - seconds;
    // Seconds are shown below an hour, whole minutes from then on.
    const auto whole = static_cast<long long>(seconds);
    const long long next = whole < 3600 ? whole + 1 : (whole / 60 + 1) * 60;
    return static_cast<double>(next) - seconds;
}

// Active reasons come first, then the finished records in reverse of their stored order. A
// specific source keeps only records whose raw source value equals it.
std::vector<SessionRecord> StatisticsContent::reasons(const SessionHistory& history, std::string_view source) {
    std::vector<SessionRecord> all = history.active();
    all.insert(all.end(), history.records().rbegin(), history.records().rend());
    if (source == allSources)
        return all;
    std::erase_if(all, [&](const SessionRecord& record) { return rawValue(record.source) != source; });
    return all;
}

StatisticsContent::Totals StatisticsContent::totals(const SessionHistory& history, Date now) {
    const auto statistics = history.statistics(now);
    return {duration(statistics.awakeSeconds), std::to_string(statistics.completed),
            std::to_string(history.running().size())};
}

// A running record has no end, so its duration runs to `now` and its last line is activeEnd. The
// label goes through inertText.
StatisticsContent::ReasonRow StatisticsContent::row(const SessionRecord& record, Date now, const Calendar& calendar) {
    const Date end = record.endedAt.value_or(now);
    const std::string ending = record.endReason ? std::string(title(*record.endReason)) : activeEnd;
    return {record.id, inertText(record.label),
            sourceName(rawValue(record.source)) + " \u00b7 " + mediumDateTime(record.startedAt, calendar) + "\n" + ending,
            duration(end.since(record.startedAt))};
}

// Shows at most m_visibleCount rows; showsMore is set only when filtered reasons remain beyond
// them.
StatisticsContent::List StatisticsContent::list(const SessionHistory& history, Date now, const Calendar& calendar) const {
    const auto all = reasons(history, m_source);
    List shown;
    const std::size_t count = std::min(all.size(), static_cast<std::size_t>(m_visibleCount));
    for (std::size_t index = 0; index < count; ++index)
        shown.rows.push_back(row(all[index], now, calendar));
    shown.showsMore = all.size() > count;
    return shown;
}

// With nothing running, no shown duration grows, so no refresh time is given. Otherwise the result
// is the earliest change among the total and each running reason.
std::optional<Date> StatisticsContent::changesAt(const SessionHistory& history, Date now) {
    if (history.running().empty())
        return std::nullopt;
    std::optional<Date> earliest;
    const auto note = [&](double seconds) {
        const auto wait = durationChangesIn(seconds);
        if (wait && (!earliest || now.adding(*wait) < *earliest))
            earliest = now.adding(*wait);
    };
    // 1. The hold time grows with the running reasons. Should the clock have gone back, it stands
    // still for a while and changes later than this, never sooner.
    note(history.statistics(now).awakeSeconds);
    // 2. Each running reason's duration.
    for (const auto& [id, record] : history.running())
        note(now.since(record.startedAt));
    return earliest;
}

// The writer is injected. Success clears any earlier issue, and failure stores the prefix followed
// by the error's text for the page to show.
void StatisticsContent::exportHistory(AppModel& model, const std::filesystem::path& destination, const FileWriter& write) {
    try {
        write(destination, model.history().exportDocument());
        m_exportIssue.reset();
    } catch (const std::exception& error) {
        m_exportIssue = exportFailurePrefix + failureText(error);
    }
}

// Copies the whole settings, changes one field and submits the copy, so all other fields keep
// their current values.
void StatisticsContent::setHistoryEnabled(AppModel& model, bool enabled) {
    AppSettings settings = model.settings();
    settings.historyEnabled = enabled;
    model.settingsChanges().setSettings(settings);
}

void StatisticsContent::setRetentionDays(AppModel& model, int days) {
    AppSettings settings = model.settings();
    settings.historyRetentionDays = days;
    model.settingsChanges().setSettings(settings);
}

} // namespace oculant
