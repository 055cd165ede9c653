#pragma once

#include "OculantCore/Triggers/TriggerEvaluator.h"
#include "OculantCore/Triggers/TriggerInputs.h"
#include "OculantCore/Triggers/TriggerRule.h"
#include "OculantModel/Features/ClosedLidTriggers.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"
#include "OculantServices/Triggers/TriggerSources.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace oculant {

class BluetoothAccess;
class ClosedLidFeature;
class ModelCore;
class TriggerMonitor;
class WiFiAccess;

// Trigger rules: their storage, the monitor that observes the machine for them, the evaluation
// that starts and ends their holds, and closed lid for their holds (a rule armed in this run gets
// closed lid turned on for its hold by the trigger pass, one hold at a time; nothing of that is
// saved). Reaches the closed-lid feature to turn closed lid on and off for a rule's hold.
class TriggersFeature final : public ClosedLidTriggers {
  public:
    // `closedLid` is only kept here; it is first used after construction. `pollInterval` is the
    // monitor's (TriggerMonitor::create). `loadFailure`: why the launch could not load the rules
    // (`rules` is then empty).
    TriggersFeature(ModelCore& core, ClosedLidFeature& closedLid, std::shared_ptr<TriggerSources> sources,
                    std::vector<TriggerRule> rules, double pollInterval,
                    std::optional<std::string> loadFailure = std::nullopt);
    ~TriggersFeature() override;

    TriggersFeature(const TriggersFeature&) = delete;
    TriggersFeature& operator=(const TriggersFeature&) = delete;

    // --- Rules ---
    // Brings the trigger monitor in line with the rules and settings, observes once, reconciles
    // and schedules the next wake-up. The monitor's change callback runs it.
    void refresh();
    // One evaluation of every rule against `inputs`.
    void reconcile(const TriggerInputs& inputs);
    // Adds a rule or replaces the one with its id. Throws TriggerConfigurationError or the
    // store's error. While the stored rules could not be loaded, they are loaded first, so that
    // the save keeps them; when they still cannot be, the save fails with that error.
    void save(const TriggerRule& rule);
    // Stores a complete list and makes it the model's. Throws the store's error.
    void write(const std::vector<TriggerRule>& rules);
    // Clears a rule's pause and lets it act afresh; failures become the message.
    void resume(UUID id);
    // Deletes a rule; failures become the message. Loads the stored rules first as `save` does.
    void remove(UUID id);

    // The start-up message of a failed load ("Couldn't load triggers: " + why) while the stored
    // rules are not loaded; it stays whatever other messages come, until they load.
    const std::optional<std::string>& loadFailure() const { return m_loadFailure; }
    // "Couldn't load triggers: " + the error's description.
    static std::string loadFailureText(const std::exception& error);
    // Tries the stored rules again after a failed load: they become the model's, or the failure
    // says why not. Nothing once they are loaded.
    void loadAgain();
    // Forgets what the evaluation knew (dwell, grace), when automation comes back.
    void restartEvaluation() { m_evaluator = TriggerEvaluator(); }

    const std::vector<TriggerRule>& rules() const { return m_rules; }
    const std::map<UUID, std::string>& statuses() const { return m_statuses; }
    const TriggerInputs& lastInputs() const { return m_lastInputs; }
    // Present only while an enabled rule can act.
    const TriggerMonitor* monitor() const { return m_monitor.get(); }
    // What the rule editor's pickers read on demand: the monitor's sources, and the
    // application's one Wi-Fi and Bluetooth access models.
    TriggerSources& sources() const { return *m_sources; }
    std::shared_ptr<WiFiAccess> wifiAccess() const;
    std::shared_ptr<BluetoothAccess> bluetoothAccess() const;
    // The wall clock's reading now (not the last tick's).
    Date currentDate() const;

    // --- Closed lid for trigger holds (the trigger settings' closed-lid controls) ---
    // Arms one rule's closed-lid mode for this run: checks the rule, the permission, the battery
    // warning and the closed-lid service, then lets the trigger pass turn closed lid on for the
    // rule's hold; answers once that pass is over, with nothing or why it failed (cancelled when
    // something voided it meanwhile); a failure leaves the rule unarmed.
    using Done = std::function<void(std::optional<ClosedLidFailure> failure)>;
    void armClosedLid(UUID id, Done done);
    // Drops the rule's arming and turns closed lid off for its hold.
    void disarmClosedLid(UUID id, Done done);
    const std::set<UUID>& armedClosedLid() const { return m_armed; }
    const std::optional<UUID>& armingClosedLid() const { return m_arming; }

    // --- What closed lid asks of the triggers ---
    std::optional<UUID> ruleHolding(UUID holdID) const override;
    bool isArmed(UUID rule) const override { return m_armed.contains(rule); }
    // Drops the arming of every rule, or of `ids`, and voids an arming in flight for them; the
    // arming itself ends (and clears `armingClosedLid`) when it sees the new revision.
    void disarm() override;
    void disarm(const std::set<UUID>& ids) override;
    void closedLidSettled() override { queueClosedLidPass(); }

    // --- The commit's, history's and shutdown's steps ---
    // While automation is paused or triggers are off, no rule stays armed.
    void disarmUnlessAutomated();
    void stopMonitorWhilePaused();
    // After a change's edit: when a power guard ended a hold, closed lid does not stay armed for
    // the trigger rules' holds, which lose their closed-lid request.
    void powerGuardEnded(WakeEngine& engine);
    // After a commit: the rules' closed-lid statuses, and the pass when the change stands.
    void holdsCommitted(bool stands);
    // Stops the monitor and the pass for good.
    void stop();

  private:
    // The trigger pass: turns closed lid on, one hold at a time, for armed rules' holds;
    // `cancelled` stops it before its next hold, and `waiters` run when it is over.
    struct ClosedLidPass {
        bool cancelled = false;
        std::vector<std::function<void()>> waiters;
    };
    // Arming one rule, step by step: the permission checked, the battery warning confirmed, the
    // service's state read, then armed once the trigger pass under way is over. `revision` is
    // the token: any disarming meanwhile changes the feature's, which voids the arming.
    struct Arming {
        TriggerRule rule;
        UUID revision;
    };
    void armingSetUp(const TriggerRule& rule, const Done& done,
                     const std::optional<ClosedLidFailure>& failure);
    void armingConfirmed(const Arming& arming, const Done& done,
                         const std::optional<ClosedLidFailure>& refusal);
    void armingChecked(const Arming& arming, const Done& done,
                       const std::optional<ClosedLidFailure>& failure);
    void armingSettled(UUID id, const Done& done);
    void armingFailed(const Done& done, const ClosedLidFailure& failure);

    void queueClosedLidPass();
    std::vector<UUID> closedLidCandidates() const;
    bool closedLidPassMayRun() const;
    void continueClosedLidPass(const std::shared_ptr<ClosedLidPass>& pass,
                               const std::vector<UUID>& candidates, std::size_t index);
    void passAnswered(const std::shared_ptr<ClosedLidPass>& pass, const std::vector<UUID>& candidates,
                      std::size_t index, const std::optional<ClosedLidFailure>& failure);
    void endClosedLidPass(const std::shared_ptr<ClosedLidPass>& pass);
    void updateClosedLidStatuses();
    void stopMonitor();
    std::optional<Date> nextWakeUp(const std::vector<TriggerRule>& enabledRules) const;
    void setArming(std::optional<UUID> arming);
    // Loads the stored rules while a failed load is outstanding; throws the store's error.
    void loadIfUnloaded();

    ModelCore& m_core;
    ClosedLidFeature& m_closedLid;
    std::shared_ptr<TriggerSources> m_sources;
    double m_pollInterval;
    std::vector<TriggerRule> m_rules;
    std::optional<std::string> m_loadFailure;
    std::map<UUID, std::string> m_statuses;
    TriggerEvaluator m_evaluator;
    TriggerInputs m_lastInputs;
    std::shared_ptr<TriggerMonitor> m_monitor;
    std::set<UUID> m_armed;
    std::optional<UUID> m_arming;
    UUID m_revision = UUID::random();
    std::shared_ptr<ClosedLidPass> m_pass;
};

} // namespace oculant
