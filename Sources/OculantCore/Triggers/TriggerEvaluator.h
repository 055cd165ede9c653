#pragma once

#include "OculantCore/Holds/WakeEngine.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantCore/Triggers/TriggerInputs.h"
#include "OculantCore/Triggers/TriggerRule.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// Turns trigger rules into trigger holds: waits out each rule's dwell before starting its hold
// and its grace before ending it, remembers per rule the hold it started, and leaves one status
// text per rule. A plain value without timers; dwell and grace run on the uptime its owner
// passes in, and the owner asks `nextEvaluation` when to call again. Never fails.
class TriggerEvaluator {
public:
    TriggerEvaluator() = default;

    // One status text per rule of the last reconciliation.
    const std::map<UUID, std::string>& statuses() const { return m_statuses; }

    // Rule id → id of the hold it owns, for every rule that owns one.
    std::map<UUID, UUID> activeHoldIDs() const;

    // Brings the engine's trigger holds in line with `rules` (in display order) and `inputs`.
    // `now` is the wall-clock time (pauses, schedules, the engine's records), `uptime` the
    // system uptime in seconds (dwell and grace); schedules are read in `calendar`.
    void reconcile(const std::vector<TriggerRule>& rules, const TriggerInputs& inputs, WakeEngine& engine,
                   Date now, double uptime, const Calendar& calendar);

    // The earliest wall-clock time at which a pending dwell or grace period runs out.
    std::optional<Date> nextEvaluation(Date now, double uptime) const;

    // Forgets one rule's state, ending the hold it owns; the next reconciliation starts it over.
    void resume(const UUID& id, WakeEngine& engine, Date now);

    // The status texts of this component.
    struct Status {
        static constexpr std::string_view off = "Off";
        static constexpr std::string_view paused = "Paused";
        static constexpr std::string_view waiting = "Waiting for conditions";
        static constexpr std::string_view ending = "Ending after grace period";
        static constexpr std::string_view suppressed = "Stopped until conditions change";
        static constexpr std::string_view dwelling = "Waiting for dwell period";
        static constexpr std::string_view keepingAwake = "Keeping awake";
    };

private:
    struct Runtime {
        TriggerRule rule;
        std::optional<UUID> holdID;
        std::optional<double> matchedSince;
        std::optional<double> missingSince;
        bool suppressed = false;

        explicit Runtime(TriggerRule r) : rule(std::move(r)) {}
    };

    void endHold(Runtime& runtime, HoldEndReason reason, WakeEngine& engine, Date now);

    std::map<UUID, Runtime> m_runtime;
    // The rule ids of the last reconciliation in their order, so that holds of rules that go
    // away end in that order.
    std::vector<UUID> m_order;
    std::map<UUID, std::string> m_statuses;
};

} // namespace oculant
