/*
 * Builds trigger rules and converts them to and from the JSON object of the trigger files, with
 * array helpers for whole lists and field-by-field equality. Decoding reads every required key
 * through the json helpers and lets their JSONDecodeError propagate. Encoding writes every field,
 * and pausedUntil only when set.
 */
#include "OculantCore/Triggers/TriggerRule.h"

#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/TextEquality.h"

namespace oculant {

// Each construction draws a fresh random id, so two rules built from the same name and criteria
// still compare unequal.
TriggerRule::TriggerRule(std::string name_, std::vector<TriggerCriterion> criteria_)
    : id(UUID::random()), name(std::move(name_)), criteria(std::move(criteria_)) {}

JSON TriggerRule::toJSON() const {
    // Criteria are written in list order and read back in that order, so evaluation order survives
    // a round trip.
    JSON conditions = JSON::array();
    for (const auto& criterion : criteria)
        conditions.push_back(criterion.toJSON());
    JSON object = JSON::object();
    object["id"] = id.string();
    object["name"] = name;
    object["enabled"] = enabled;
    object["criteria"] = std::move(conditions);
    object["displayAwake"] = displayAwake;
    object["closedLid"] = closedLid;
    object["lowPowerOverride"] = lowPowerOverride;
    object["dwellSeconds"] = dwellSeconds;
    object["graceSeconds"] = graceSeconds;
    // An absent pause is left out of the object, not written as null.
    if (pausedUntil)
        object["pausedUntil"] = json::encodeDate(*pausedUntil, DateEncoding::since2001);
    return object;
}

TriggerRule TriggerRule::fromJSON(const JSON& value) {
    // No range checks happen here; an out-of-range delay or overlong name decodes fine and is
    // caught later by validationMessage.
    json::requireObject(value, "trigger rule");
    TriggerRule rule;
    rule.id = json::uuid(json::requireKey(value, "id"), "id");
    rule.name = json::string(json::requireKey(value, "name"), "name");
    rule.enabled = json::boolean(json::requireKey(value, "enabled"), "enabled");
    const JSON& conditions = json::requireKey(value, "criteria");
    if (!conditions.is_array())
        throw JSONDecodeError("Expected an array for criteria.");
    for (const auto& condition : conditions)
        rule.criteria.push_back(TriggerCriterion::fromJSON(condition));
    rule.displayAwake = json::boolean(json::requireKey(value, "displayAwake"), "displayAwake");
    // A missing closedLid leaves the default of false.
    if (const auto* closedLid = json::optionalKey(value, "closedLid"))
        rule.closedLid = json::boolean(*closedLid, "closedLid");
    rule.lowPowerOverride = json::boolean(json::requireKey(value, "lowPowerOverride"), "lowPowerOverride");
    rule.dwellSeconds = json::number(json::requireKey(value, "dwellSeconds"), "dwellSeconds");
    rule.graceSeconds = json::number(json::requireKey(value, "graceSeconds"), "graceSeconds");
    if (const auto* pausedUntil = json::optionalKey(value, "pausedUntil"))
        rule.pausedUntil = json::date2001(*pausedUntil, "pausedUntil");
    return rule;
}

bool operator==(const TriggerRule& a, const TriggerRule& b) {
    // Names compare by text equality, so canonically equivalent spellings are equal. Delays
    // compare as doubles, so a NaN delay never equals itself.
    return a.id == b.id && textEquals(a.name, b.name) && a.enabled == b.enabled && a.criteria == b.criteria &&
           a.displayAwake == b.displayAwake && a.closedLid == b.closedLid &&
           a.lowPowerOverride == b.lowPowerOverride && a.dwellSeconds == b.dwellSeconds &&
           a.graceSeconds == b.graceSeconds && a.pausedUntil == b.pausedUntil;
}

JSON encodeTriggerRules(const std::vector<TriggerRule>& rules) {
    JSON array = JSON::array();
    for (const auto& rule : rules)
        array.push_back(rule.toJSON());
    return array;
}

std::vector<TriggerRule> decodeTriggerRules(const JSON& value) {
    // A non-array top level fails before any rule is decoded. One bad rule throws and discards the
    // whole list.
    if (!value.is_array())
        throw JSONDecodeError("Expected an array of trigger rules.");
    std::vector<TriggerRule> rules;
    rules.reserve(value.size());
    for (const auto& rule : value)
        rules.push_back(TriggerRule::fromJSON(rule));
    return rules;
}

} // namespace oculant
