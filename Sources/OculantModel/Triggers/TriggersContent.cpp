/*
 * Derives what the triggers list shows and does from the app model: each rule's status text,
 * whether closed-lid arming can be toggled, pause end times, new and preset rules, readable
 * condition lines and the load-failure row. Each overload that takes AppModel gathers facts from
 * the model and passes them to a pure overload, which holds the logic. `saveCopy` is the only
 * function here that writes, and it reports a refused save as the app message instead of throwing.
 */
#include "OculantModel/Triggers/TriggersContent.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantCore/Triggers/AgentPreset.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantModel/Triggers/TriggerCriterionSummary.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidPermissionManaging.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>

namespace oculant::TriggersContent {

std::string status(bool automationPaused, const std::map<UUID, std::string>& statuses, const UUID& id) {
    // Paused automation overrides every rule's own status; a rule with no status entry reads as
    // waiting.
    if (automationPaused)
        return std::string(automationPausedTitle);
    const auto found = statuses.find(id);
    return found == statuses.end() ? std::string(waitingForConditions) : found->second;
}

std::string status(const AppModel& model, const UUID& id) {
    return status(model.engine().automationPaused(), model.triggers().statuses(), id);
}

ArmingFacts armingFacts(const AppModel& model, const TriggerRule& rule) {
    return ArmingFacts{
        .armed = model.triggers().armedClosedLid().contains(rule.id),
        .ruleEnabled = rule.enabled,
        .triggersEnabled = model.settings().triggersEnabled,
        .automationPaused = model.engine().automationPaused(),
        .armingInProgress = model.triggers().armingClosedLid().has_value(),
        .controllerBusy = model.closedLid().controller().busy(),
        .permissionBusy = model.closedLid().permission().busy(),
    };
}

bool armingEnabled(const ArmingFacts& facts) {
    // An armed rule always stays toggleable, so it can be disarmed even when something else is
    // busy. Arming a rule needs all six other facts clear.
    if (facts.armed)
        return true;
    return facts.ruleEnabled && facts.triggersEnabled && !facts.automationPaused && !facts.armingInProgress &&
           !facts.controllerBusy && !facts.permissionBusy;
}

std::optional<Date> startOfTomorrow(Date now, const Calendar& calendar) {
    const auto today = calendar.startOfDay(now);
    if (!today)
        return std::nullopt;
    // A day added to today's start keeps its clock time, which is not midnight when today's
    // midnight was skipped (today then starts at 01:00): tomorrow's start is the start of the day
    // that instant falls on.
    const auto tomorrow = calendar.addingDays(1, *today);
    if (!tomorrow)
        return std::nullopt;
    return calendar.startOfDay(*tomorrow);
}

TriggerRule paused(TriggerRule rule, PauseChoice choice, Date now, const Calendar& calendar) {
    switch (choice) {
    case PauseChoice::fiveMinutes:
        // 300 and 3600 seconds are five minutes and one hour counted from now, independent of the
        // calendar.
        rule.pausedUntil = now.adding(300);
        break;
    case PauseChoice::oneHour:
        rule.pausedUntil = now.adding(3600);
        break;
    case PauseChoice::untilTomorrow:
        rule.pausedUntil = startOfTomorrow(now, calendar);
        break;
    }
    return rule;
}

TriggerRule newRule() {
    return TriggerRule("New trigger", {TriggerCriterion::Power{false}});
}

TriggerRule agentPreset(AgentHookTool tool) {
    return AgentPreset::rule(std::string(rawValue(tool)));
}

namespace {

// The summary's fixed first words that read as ordinary words after "While"; acronyms ("CPU",
// "USB", "IP", "DNS", "Wi-Fi") and names keep their case.
bool startsWithOrdinaryWord(const TriggerCriterion& criterion, const std::string& text) {
    using C = TriggerCriterion;
    // Application and Process lines begin with a bundle identifier or a name, which keep their
    // case whatever the word is.
    if (std::holds_alternative<C::Application>(criterion.payload) || std::holds_alternative<C::Process>(criterion.payload))
        return false;
    // "Process" matches ProcessInstance's "Process <pid> is running" and "On" matches "On
    // battery". "Displays" matches only the mirrored lines, since the display-count line starts
    // with a number. "Network" matches the throughput line, not "IP address in".
    constexpr std::array<std::string_view, 12> words{"Process", "On",     "Power",   "Battery", "Displays", "Gateway",
                                                     "Volume",  "Sound",  "Paired",  "Network", "Disk",     "Idle"};
    // Without a space, find gives npos and substr takes the whole text.
    const std::string_view first = std::string_view(text).substr(0, text.find(' '));
    return std::find(words.begin(), words.end(), first) != words.end();
}

} // namespace

bool isSaved(const AppModel& model, const UUID& id) {
    const auto& rules = model.triggers().rules();
    return std::any_of(rules.begin(), rules.end(), [&](const TriggerRule& rule) { return rule.id == id; });
}

std::vector<std::string> conditionLines(const std::vector<TriggerCriterion>& criteria,
                                        const std::optional<std::string>& localeIdentifier) {
    constexpr std::string_view schedulePrefix = "Schedule: ";
    std::vector<std::string> lines;
    for (const auto& criterion : criteria) {
        // Every condition adds exactly one line, so `first` holds only for the first condition.
        const bool first = lines.empty();
        std::string text = summary(criterion, localeIdentifier);
        // Schedule lines drop their prefix, giving for example "While on battery" followed by "and
        // during <days> · 09:00–17:00".
        if (std::holds_alternative<TriggerCriterion::Schedule>(criterion.payload) && text.starts_with(schedulePrefix)) {
            lines.push_back((first ? "During " : "and during ") + text.substr(schedulePrefix.size()));
            continue;
        }
        if (startsWithOrdinaryWord(criterion, text))
            text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        lines.push_back((first ? "While " : "and ") + text);
    }
    return lines;
}

std::string agentPresetTitle(AgentHookTool tool) {
    return std::string(title(tool)) + " CLI";
}

std::optional<LoadFailureRow> loadFailureRow(const std::optional<std::string>& loadFailure) {
    if (!loadFailure)
        return std::nullopt;
    // The failure without the start-up message's prefix, which the title says in other words.
    constexpr std::string_view prefix = "Couldn't load triggers: ";
    // Example: "Couldn't load triggers: The file is damaged" becomes "The file is damaged. "
    // followed by the kept text. A trailing period gets only a space, and an empty remainder
    // leaves the kept text alone.
    std::string_view why = *loadFailure;
    if (why.starts_with(prefix))
        why.remove_prefix(prefix.size());
    std::string detail(why);
    if (!detail.empty())
        detail += detail.back() == '.' ? " " : ". ";
    detail += loadFailureKept;
    return LoadFailureRow{std::string(loadFailureTitle), std::move(detail)};
}

std::optional<LoadFailureRow> loadFailureRow(const AppModel& model) {
    return loadFailureRow(model.triggers().loadFailure());
}

void saveCopy(AppModel& model, const TriggerRule& rule) {
    // Failures do not propagate: the exception becomes the app message through failureText and the
    // caller carries on.
    try {
        model.triggers().save(rule);
    } catch (const std::exception& error) {
        model.setMessage(failureText(error));
    }
}

} // namespace oculant::TriggersContent
