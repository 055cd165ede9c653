#pragma once

#include "OculantControl/Agents/AgentHookTool.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantCore/Triggers/TriggerRule.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

class AppModel;

// What the Triggers page shows and does, without widgets: each rule's status line, whether its
// closed-lid arming may start, the rules that "Add trigger…" and the agent presets open, and the
// changed copies that the switch and the pause menu save.
namespace TriggersContent {

// The status line of a rule: "Automation paused" for every rule while automation is paused,
// else the model's status for the rule, else "Waiting for conditions".
std::string status(bool automationPaused, const std::map<UUID, std::string>& statuses, const UUID& id);
std::string status(const AppModel& model, const UUID& id);

// What the arming button depends on.
struct ArmingFacts {
    bool armed = false;
    bool ruleEnabled = false;
    bool triggersEnabled = false;
    bool automationPaused = false;
    bool armingInProgress = false;
    bool controllerBusy = false;
    bool permissionBusy = false;
};
ArmingFacts armingFacts(const AppModel& model, const TriggerRule& rule);
// "Disarm closed-lid" always; "Arm closed-lid" only for an enabled rule while triggers are on,
// automation runs, no arming is under way and neither closed-lid service is busy.
bool armingEnabled(const ArmingFacts& facts);

// The next local midnight after `now` in `calendar`: the start of the calendar day after today
// (on a day whose midnight the clock skips, the first instant of that day), also when today
// itself began late. Nothing when the calendar cannot form it.
std::optional<Date> startOfTomorrow(Date now, const Calendar& calendar);

enum class PauseChoice { fiveMinutes, oneHour, untilTomorrow };
// The rule paused as the menu item says, from `now`.
TriggerRule paused(TriggerRule rule, PauseChoice choice, Date now, const Calendar& calendar);

// Whether the model's stored rules hold one with this id: only such a rule can be deleted.
bool isSaved(const AppModel& model, const UUID& id);

// "New trigger": enabled, one condition (the power adapter connected), nothing else set.
TriggerRule newRule();
// The preset of a coding agent's CLI: its process name is the tool's raw value.
TriggerRule agentPreset(AgentHookTool tool);
// "Claude Code CLI", ...
std::string agentPresetTitle(AgentHookTool tool);

// A card's lines for the rule's conditions, worded as what the rule waits for rather than as
// facts of the moment: "While make is running", then "and CPU use at least 30%" for each further
// one (all of them must hold); a schedule reads "During Mon, Tue · 09:00–17:00". Built from each
// condition's summary, with its fixed first word in lower case after "While" (a name stays as
// typed).
// Weekday names are those of `localeIdentifier` (the user's calendar's locale).
std::vector<std::string> conditionLines(const std::vector<TriggerCriterion>& criteria,
                                        const std::optional<std::string>& localeIdentifier);

// Saves a changed copy of a rule; a refusal becomes the model's message and nothing else
// changes.
void saveCopy(AppModel& model, const TriggerRule& rule);

// The row that stands at the top of the page while the stored rules could not be loaded, whatever
// the model's message says meanwhile: why, and that the rules are kept. Nothing once they load.
struct LoadFailureRow {
    std::string title;
    std::string detail;
    friend bool operator==(const LoadFailureRow&, const LoadFailureRow&) = default;
};
std::optional<LoadFailureRow> loadFailureRow(const std::optional<std::string>& loadFailure);
std::optional<LoadFailureRow> loadFailureRow(const AppModel& model);

// The page's own texts.
inline constexpr std::string_view automationEyebrow = "AUTOMATION";
inline constexpr std::string_view enableTriggers = "Enable triggers";
inline constexpr std::string_view enableTriggersDetail =
    "Turn all triggers on or off while keeping each rule's settings. Stop still pauses automation.";
inline constexpr std::string_view automationPausedTitle = "Automation paused";
inline constexpr std::string_view automationRunningTitle = "Automation running";
inline constexpr std::string_view automationDetail =
    "Stop pauses all automation across relaunch and reboot. Manual timers still work.";
inline constexpr std::string_view resumeAutomation = "Resume automation";
inline constexpr std::string_view stop = "Stop";
inline constexpr std::string_view waitingForConditions = "Waiting for conditions";
inline constexpr std::string_view edit = "Edit";
inline constexpr std::string_view pause = "Pause";
inline constexpr std::string_view fiveMinutes = "5 minutes";
inline constexpr std::string_view oneHour = "1 hour";
inline constexpr std::string_view untilTomorrow = "Until tomorrow";
inline constexpr std::string_view resumeTrigger = "Resume this trigger";
inline constexpr std::string_view turnOff = "Turn off";
inline constexpr std::string_view addTrigger = "Add trigger\u2026";
inline constexpr std::string_view agentPresetMenu = "Agent preset\u2026";
inline constexpr std::string_view presetNote =
    "Agent presets combine a CLI process name with total Mac CPU load. Other work can raise that load while the "
    "agent is idle. Older npm installs of Claude Code may run as node, so the claude preset will not match. "
    "Matching node includes other Node.js processes. Review the conditions before saving; Stop still pauses "
    "automation.";
inline constexpr std::string_view rulesNote =
    "All conditions in a trigger must match. Each matching trigger keeps its own awake reason. Triggers can't wake "
    "a sleeping Mac. Closed-lid triggers need explicit arming for this app run. Relaunch, Stop and safety stops "
    "require arming again.";
inline constexpr std::string_view closedLidArmed = "Closed-lid armed for this run";
inline constexpr std::string_view closedLidOff = "Closed-lid automation off";
inline constexpr std::string_view closedLidDetail =
    "Set up closed-lid permission in Closed Lid first. Arming is never saved across relaunch.";
inline constexpr std::string_view armClosedLid = "Arm closed-lid";
inline constexpr std::string_view loadFailureEyebrow = "SAVED TRIGGERS";
inline constexpr std::string_view loadFailureTitle = "Saved triggers couldn't be loaded";
inline constexpr std::string_view loadFailureKept =
    "No saved rule acts until the rules load; Oculant doesn't write over their files meanwhile.";
inline constexpr std::string_view loadAgain = "Load Again";
inline constexpr std::string_view disarmClosedLid = "Disarm closed-lid";

} // namespace TriggersContent

} // namespace oculant
