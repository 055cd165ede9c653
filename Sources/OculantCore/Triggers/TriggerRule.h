#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantCore/Triggers/TriggerCriterion.h"
#include "OculantCore/Triggers/TriggerInputs.h"
#include "OculantPlatform/Foundation/Date.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// One automation rule: keep the machine awake while every one of its conditions holds.
struct TriggerRule {
    UUID id;
    std::string name; // also the label of the rule's hold
    bool enabled = true;
    std::vector<TriggerCriterion> criteria; // all must hold, in this order
    bool displayAwake = false;
    bool closedLid = false;
    bool lowPowerOverride = false;
    double dwellSeconds = 0; // how long the conditions must hold before the hold starts
    double graceSeconds = 0; // how long they may stop holding before the hold ends
    std::optional<Date> pausedUntil;

    TriggerRule() = default;
    // A new rule: random id, enabled, all flags off, no delays, not paused.
    TriggerRule(std::string name, std::vector<TriggerCriterion> criteria);

    // Nothing when the rule is valid; otherwise the message of the first failing check.
    std::optional<std::string> validationMessage() const;

    // A valid rule whose every condition holds, tried in order; `enabled` and `pausedUntil` play
    // no part.
    bool matches(const TriggerInputs& inputs, Date now, const Calendar& calendar) const;

    // The rule object of the trigger files; "pausedUntil" only when present, dates as seconds
    // since 2001.
    JSON toJSON() const;
    // Throws JSONDecodeError. "closedLid" and "pausedUntil" may be missing or null.
    static TriggerRule fromJSON(const JSON& value);

    // All ten fields in order; the name by text equality, the delays as numbers.
    friend bool operator==(const TriggerRule& a, const TriggerRule& b);
};

// The messages of rule validation, checked in this order.
struct TriggerRuleMessages {
    static constexpr std::string_view name = "Use a name between 1 and 100 characters.";
    static constexpr std::string_view criteriaCount = "Choose at least one condition, up to 12.";
    static constexpr std::string_view delays = "Dwell and grace must be between 0 and 3600 seconds.";
    static constexpr std::string_view conditions = "Check the condition values.";
};

// A rule list as the trigger files hold it: a JSON array of rule objects. Throws JSONDecodeError.
JSON encodeTriggerRules(const std::vector<TriggerRule>& rules);
std::vector<TriggerRule> decodeTriggerRules(const JSON& value);

} // namespace oculant
