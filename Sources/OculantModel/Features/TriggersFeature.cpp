#include "OculantModel/Features/TriggersFeature.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantCore/Holds/WakeError.h"
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/WhileAlive.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantServices/ClosedLid/ClosedLidControlling.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"
#include "OculantServices/Triggers/TriggerConfigurationError.h"
#include "OculantServices/Triggers/TriggerMonitor.h"
#include "OculantServices/Triggers/TriggerSources.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

namespace oculant {

namespace {

constexpr const char* finishFirst =
    "Finish the current closed-lid permission change before arming a trigger.";
constexpr const char* enableFirst = "Enable this trigger and its closed-lid option first.";
constexpr const char* notReady = "Closed-lid isn't ready. Check Closed Lid settings before arming a trigger.";
constexpr const char* disarmed = "Closed-lid disarmed. Arm this trigger again to continue.";
constexpr const char* passFailed = "Closed-lid triggers disarmed: ";
constexpr std::string_view loadFailed = "Couldn't load triggers: ";

using Failure = ClosedLidFailure;

} // namespace

TriggersFeature::TriggersFeature(ModelCore& core, ClosedLidFeature& closedLid,
                                 std::shared_ptr<TriggerSources> sources, std::vector<TriggerRule> rules,
                                 double pollInterval, std::optional<std::string> loadFailure)
    : m_core(core), m_closedLid(closedLid), m_sources(std::move(sources)), m_pollInterval(pollInterval),
      m_rules(std::move(rules)), m_loadFailure(std::move(loadFailure)) {}

std::string TriggersFeature::loadFailureText(const std::exception& error) {
    return std::string(loadFailed) + failureText(error);
}

void TriggersFeature::loadIfUnloaded() {
    if (!m_loadFailure)
        return;
    std::vector<TriggerRule> loaded;
    try {
        loaded = TriggerStore(m_core.stateDirectory()).load();
    } catch (const std::exception& error) {
        m_core.assign(m_loadFailure, std::optional<std::string>(loadFailureText(error)),
                      ModelField::triggerRules);
        throw;
    }
    // The start-up message goes with what it reported.
    if (m_core.message() && m_core.message()->starts_with(loadFailed))
        m_core.setMessage(std::nullopt);
    // The failure's end is news even when the file holds no rules.
    m_loadFailure.reset();
    m_rules = std::move(loaded);
    m_core.notify(ModelField::triggerRules);
}

void TriggersFeature::loadAgain() {
    if (!m_loadFailure)
        return;
    try {
        loadIfUnloaded();
    } catch (const std::exception&) {
        m_core.announceChange();
        return; // the failure says why
    }
    refresh();
    m_core.announceChange();
}

TriggersFeature::~TriggersFeature() {
    stopMonitor();
}

void TriggersFeature::refresh() {
    if (!m_core.hasBegun() || m_core.closing())
        return;

    std::vector<TriggerRule> enabled;
    for (const auto& rule : m_rules)
        if (rule.enabled)
            enabled.push_back(rule);

    if (enabled.empty() || !m_core.settings().triggersEnabled || m_core.engine().automationPaused()) {
        stopMonitor();
        reconcile(m_lastInputs);
        return;
    }

    if (!m_monitor) {
        std::weak_ptr<TriggersFeature> weak = m_core.weakRef(this);
        m_monitor = TriggerMonitor::create(
            m_core.executor(), m_core.clock(), m_sources, m_core.powerReader(),
            [weak] {
                if (auto triggers = weak.lock())
                    triggers->refresh();
            },
            m_pollInterval);
    }
    // Hold the monitor through the reconcile: a commit in it may stop and drop it.
    const auto monitor = m_monitor;
    monitor->configure(enabled);
    reconcile(monitor->read());
    if (m_monitor == monitor)
        monitor->schedule(nextWakeUp(enabled));
}

std::optional<Date> TriggersFeature::nextWakeUp(const std::vector<TriggerRule>& enabledRules) const {
    const Date now = m_core.clock().now();
    const Calendar calendar = m_core.calendar();
    std::optional<Date> boundary;
    auto consider = [](std::optional<Date>& earliest, Date candidate) {
        if (!earliest || candidate.secondsSince2001 < earliest->secondsSince2001)
            earliest = candidate;
    };
    for (const auto& rule : enabledRules) {
        for (const auto& criterion : rule.criteria)
            if (const auto* schedule = std::get_if<TriggerCriterion::Schedule>(&criterion.payload))
                if (const auto next = schedule->schedule.nextBoundary(now, calendar))
                    consider(boundary, *next);
        if (rule.pausedUntil && rule.pausedUntil->secondsSince2001 > now.secondsSince2001)
            consider(boundary, *rule.pausedUntil);
    }
    std::optional<Date> wakeUp = boundary;
    if (const auto evaluation = m_evaluator.nextEvaluation(now, m_core.clock().uptime()))
        consider(wakeUp, *evaluation);
    return wakeUp;
}

void TriggersFeature::stopMonitor() {
    if (auto monitor = std::move(m_monitor)) {
        m_monitor.reset();
        monitor->stop();
    }
}

void TriggersFeature::reconcile(const TriggerInputs& inputs) {
    if (m_core.closing() || m_core.settingsRecoveryIssue())
        return;
    const Date now = m_core.clock().now();
    m_lastInputs = inputs;
    m_lastInputs.power = m_core.readPower();

    std::vector<TriggerRule> rules = m_rules;
    for (auto& rule : rules)
        rule.enabled = rule.enabled && m_core.settings().triggersEnabled;
    // The rules' holds follow the inputs; what they start or end is what the next start works
    // out again, so it stands unsaved. A look that changes no hold commits nothing.
    m_core.change(
        [&](WakeEngine& engine) {
            engine.updatePower(m_lastInputs.power, now);
            m_evaluator.reconcile(rules, m_lastInputs, engine, now, m_core.clock().uptime(), m_core.calendar());
            m_core.assign(m_statuses, m_evaluator.statuses(), ModelField::triggerStatuses);
        },
        {.readPower = false, .keepUnsaved = true, .onlyWhenHoldsChange = true});
    updateClosedLidStatuses();
}

void TriggersFeature::save(const TriggerRule& rule) {
    if (const auto message = rule.validationMessage())
        throw TriggerConfigurationError(*message);
    loadIfUnloaded();
    std::vector<TriggerRule> rules = m_rules;
    const auto same =
        std::find_if(rules.begin(), rules.end(), [&](const TriggerRule& r) { return r.id == rule.id; });
    if (same != rules.end())
        *same = rule;
    else
        rules.push_back(rule);
    if (rules.size() > TriggerStore::maximumRules)
        throw TriggerConfigurationError(std::string(TriggerConfigurationError::tooManyRules));
    write(rules);
    refresh();
}

void TriggersFeature::write(const std::vector<TriggerRule>& rules) {
    TriggerStore(m_core.stateDirectory()).save(rules);
    // The files written now hold the rules; the ones set aside at start are old news.
    m_core.forgetKeptTriggerFiles();

    std::set<UUID> changed;
    for (const auto& current : m_rules) {
        const auto updated = std::find_if(rules.begin(), rules.end(),
                                          [&](const TriggerRule& r) { return r.id == current.id; });
        if (updated == rules.end() || !(*updated == current))
            changed.insert(current.id);
    }
    disarm(changed);
    // The holds of changed rules no longer ask for closed lid.
    const auto owned = m_evaluator.activeHoldIDs();
    std::vector<UUID> released;
    for (const auto& id : changed)
        if (const auto hold = owned.find(id); hold != owned.end())
            released.push_back(hold->second);
    if (!released.empty())
        m_core.change(
            [&](WakeEngine& engine) {
                for (const auto& hold : released)
                    engine.setClosedLid(hold, false);
            },
            {.readPower = false, .keepUnsaved = true});
    m_core.assign(m_rules, rules, ModelField::triggerRules);
}

void TriggersFeature::resume(UUID id) {
    const auto found =
        std::find_if(m_rules.begin(), m_rules.end(), [&](const TriggerRule& r) { return r.id == id; });
    if (found == m_rules.end())
        return;
    TriggerRule resumed = *found;
    resumed.enabled = true;
    resumed.pausedUntil.reset();
    try {
        save(resumed);
    } catch (const std::exception& error) {
        m_core.setMessage(failureText(error));
        return;
    }
    // The hold the rule still owns ends here; it is saved even when no refresh follows.
    m_core.change([&](WakeEngine& engine) { m_evaluator.resume(id, engine, m_core.clock().now()); },
                  {.readPower = false, .keepUnsaved = true, .onlyWhenHoldsChange = true});
    refresh();
}

void TriggersFeature::remove(UUID id) {
    try {
        loadIfUnloaded();
    } catch (const std::exception& error) {
        m_core.setMessage(failureText(error));
        return;
    }
    std::vector<TriggerRule> rules;
    for (const auto& rule : m_rules)
        if (rule.id != id)
            rules.push_back(rule);
    try {
        write(rules);
    } catch (const std::exception& error) {
        m_core.setMessage(failureText(error));
        return;
    }
    reconcile(m_lastInputs);
    refresh();
}

std::shared_ptr<WiFiAccess> TriggersFeature::wifiAccess() const {
    return m_sources->wifiAccess(m_core.executor());
}

std::shared_ptr<BluetoothAccess> TriggersFeature::bluetoothAccess() const {
    return m_sources->bluetoothAccess(m_core.executor());
}

Date TriggersFeature::currentDate() const {
    return m_core.clock().now();
}

void TriggersFeature::setArming(std::optional<UUID> arming) {
    m_core.assign(m_arming, std::move(arming), ModelField::armingClosedLidTrigger);
}

void TriggersFeature::armClosedLid(UUID id, Done done) {
    // 1. The gate sets its own message.
    if (!m_core.allowNewWork(false))
        return done(Failure::failed(finishFirst));
    // 2. One arming, and no closed-lid change, at a time.
    if (m_arming || m_closedLid.changing())
        return done(Failure::failed(finishFirst));
    // 3. Not while automation is paused.
    if (m_core.engine().automationPaused())
        return done(
            Failure::failed(std::string(WakeError::description(WakeError::Code::automationPaused))));
    // 4. Only an enabled closed-lid rule that is not paused, with the rules on.
    const auto rule = std::find_if(m_rules.begin(), m_rules.end(),
                                   [&](const TriggerRule& candidate) { return candidate.id == id; });
    const Date now = m_core.clock().now();
    if (!m_core.settings().triggersEnabled || rule == m_rules.end() || !rule->enabled || !rule->closedLid ||
        (rule->pausedUntil && *rule->pausedUntil > now))
        return done(Failure::failed(enableFirst));
    // 5. The permission must be set up.
    m_closedLid.requireSetup(
        whileAlive(m_core.weakRef(this), &TriggersFeature::armingSetUp, *rule, std::move(done)));
}

void TriggersFeature::armingSetUp(const TriggerRule& rule, const Done& done,
                                  const std::optional<ClosedLidFailure>& failure) {
    if (failure)
        return done(failure);
    // From here the arming is the one in progress, under the revision it started with.
    setArming(rule.id);
    const Arming arming{rule, m_revision};
    // The question, when asked, answers later; `armingChecked` finds what changed meanwhile.
    m_closedLid.confirmBatteryWarning(
        true, whileAlive(m_core.weakRef(this), &TriggersFeature::armingConfirmed, arming, done));
}

void TriggersFeature::armingConfirmed(const Arming& arming, const Done& done,
                                      const std::optional<ClosedLidFailure>& refusal) {
    if (refusal)
        return armingFailed(done, *refusal);
    // The helper's state is read afresh.
    m_closedLid.controller().refresh(
        whileAlive(m_core.weakRef(this), &TriggersFeature::armingChecked, arming, done));
}

void TriggersFeature::armingChecked(const Arming& arming, const Done& done,
                                    const std::optional<ClosedLidFailure>& failure) {
    if (failure)
        return armingFailed(done, *failure);
    // 1. The one check of the token: nothing voided the arming meanwhile.
    const UUID id = arming.rule.id;
    const auto current = std::find_if(m_rules.begin(), m_rules.end(),
                                      [&](const TriggerRule& candidate) { return candidate.id == id; });
    if (m_revision != arming.revision || m_core.closing() || m_core.engine().automationPaused() ||
        !m_core.settings().triggersEnabled || current == m_rules.end() || !(*current == arming.rule))
        return armingFailed(done, Failure::cancellation());
    // 2. The helper must be ready.
    const auto& state = m_closedLid.controller().state();
    if (!state || !state->ready)
        return armingFailed(done, Failure::failed(notReady));
    // 3. The holds are saved and the assertions synchronized.
    if (!m_core.commit())
        return armingFailed(
            done, Failure::failed(m_core.message().value_or(std::string(ModelText::awakeNotSaved))));
    // 4. The rule is armed, its status shown, and a closed-lid pass queued.
    std::set<UUID> armed = m_armed;
    armed.insert(id);
    m_core.assign(m_armed, std::move(armed), ModelField::armedClosedLidTriggers);
    m_core.setMessage(std::nullopt);
    updateClosedLidStatuses();
    queueClosedLidPass();
    m_core.announceChange();
    // 5. A pass under way (perhaps for this rule's hold) is waited for.
    if (m_pass)
        m_pass->waiters.push_back(std::bind_front(&TriggersFeature::armingSettled, this, id, done));
    else
        armingSettled(id, done);
}

void TriggersFeature::armingSettled(UUID id, const Done& done) {
    // The arming holds only if the pass left the rule armed.
    if (!m_armed.contains(id))
        return armingFailed(done, Failure::failed(m_core.message().value_or(disarmed)));
    setArming(std::nullopt);
    m_core.announceChange();
    done(std::nullopt);
}

void TriggersFeature::armingFailed(const Done& done, const ClosedLidFailure& failure) {
    // Every failure once the arming is in progress ends it.
    setArming(std::nullopt);
    m_core.announceChange();
    done(failure);
}

void TriggersFeature::disarmClosedLid(UUID id, Done done) {
    // 1. The rule is disarmed.
    disarm(std::set<UUID>{id});
    // 2. The hold it keeps no longer asks for closed lid.
    const auto active = m_evaluator.activeHoldIDs();
    const auto hold = active.find(id);
    const ChangeOutcome outcome = m_core.change(
        [&](WakeEngine& engine) {
            if (hold != active.end())
                engine.setClosedLid(hold->second, false);
        },
        {.readPower = false});
    // 3. The holds are saved, then closed lid is brought in line.
    m_closedLid.synchronizeAfterTurnOff(outcome.failure, std::move(done));
}

std::optional<UUID> TriggersFeature::ruleHolding(UUID holdID) const {
    for (const auto& [rule, hold] : m_evaluator.activeHoldIDs())
        if (hold == holdID)
            return rule;
    return std::nullopt;
}

void TriggersFeature::disarm() {
    m_core.assign(m_armed, std::set<UUID>(), ModelField::armedClosedLidTriggers);
    m_revision = UUID::random();
}

void TriggersFeature::disarm(const std::set<UUID>& ids) {
    // An arming in flight for one of them is voided through the revision; it stays the arming
    // in progress until it sees that, so no second arming can start meanwhile.
    const bool arming = m_arming && ids.contains(*m_arming);
    std::set<UUID> armed = m_armed;
    std::erase_if(armed, [&](const UUID& id) { return ids.contains(id); });
    if (!arming && armed.size() == m_armed.size())
        return;
    m_core.assign(m_armed, std::move(armed), ModelField::armedClosedLidTriggers);
    m_revision = UUID::random();
}

void TriggersFeature::disarmUnlessAutomated() {
    if ((m_core.engine().automationPaused() || !m_core.settings().triggersEnabled) &&
        (!m_armed.empty() || m_arming))
        disarm();
}

void TriggersFeature::stopMonitorWhilePaused() {
    if (m_core.engine().automationPaused())
        stopMonitor();
}

void TriggersFeature::powerGuardEnded(WakeEngine& engine) {
    if (m_armed.empty() && !m_arming)
        return;
    const auto& events = engine.queuedEvents();
    if (std::none_of(events.begin(), events.end(), [](const HoldHistoryEvent& event) {
            return event.endReason == HoldEndReason::lowBattery ||
                   event.endReason == HoldEndReason::lowPowerMode;
        }))
        return;
    disarm();
    std::vector<UUID> triggerHolds;
    for (const auto& hold : engine.holds())
        if (hold.source == HoldSource::trigger)
            triggerHolds.push_back(hold.id);
    for (const auto& id : triggerHolds)
        engine.setClosedLid(id, false);
}

void TriggersFeature::holdsCommitted(bool stands) {
    updateClosedLidStatuses();
    if (stands)
        queueClosedLidPass();
}

void TriggersFeature::stop() {
    disarm();
    if (m_pass)
        m_pass->cancelled = true;
    stopMonitor();
}

std::vector<UUID> TriggersFeature::closedLidCandidates() const {
    // 1. None while the model closes, automation is paused or the rules are off.
    if (m_core.closing() || m_core.engine().automationPaused() || !m_core.settings().triggersEnabled)
        return {};
    // 2. The holds of armed closed-lid rules that do not keep the lid closed yet. Usually no
    // such rule holds one, and then the holds are not read at all.
    const auto active = m_evaluator.activeHoldIDs();
    std::vector<UUID> armed;
    for (const auto& rule : m_rules) {
        const auto hold = active.find(rule.id);
        if (rule.closedLid && m_armed.contains(rule.id) && hold != active.end())
            armed.push_back(hold->second);
    }
    if (armed.empty())
        return {};
    std::set<UUID> open;
    for (const auto& hold : m_core.engine().holds())
        if (!hold.wantsClosedLid())
            open.insert(hold.id);
    std::vector<UUID> candidates;
    for (const UUID& id : armed)
        if (open.contains(id))
            candidates.push_back(id);
    return candidates;
}

bool TriggersFeature::closedLidPassMayRun() const {
    return !m_closedLid.resetting() && !m_closedLid.changing();
}

void TriggersFeature::queueClosedLidPass() {
    // One pass at a time, and only with candidates.
    if (m_pass || !closedLidPassMayRun())
        return;
    auto candidates = closedLidCandidates();
    if (candidates.empty())
        return;
    // The pass runs from the executor, one candidate after another.
    m_pass = std::make_shared<ClosedLidPass>();
    std::weak_ptr<TriggersFeature> weak = m_core.weakRef(this);
    m_core.executor().post([weak, pass = m_pass, candidates = std::move(candidates)] {
        if (auto triggers = weak.lock())
            triggers->continueClosedLidPass(pass, candidates, 0);
    });
}

void TriggersFeature::continueClosedLidPass(const std::shared_ptr<ClosedLidPass>& pass,
                                            const std::vector<UUID>& candidates, std::size_t index) {
    // A cancelled pass, or other closed-lid work, ends it.
    if (index >= candidates.size() || pass->cancelled || !closedLidPassMayRun())
        return endClosedLidPass(pass);
    const UUID candidate = candidates[index];
    auto isCandidate = [this, candidate] {
        const auto current = closedLidCandidates();
        return std::find(current.begin(), current.end(), candidate) != current.end();
    };
    // A candidate that no longer qualifies is skipped.
    if (!isCandidate())
        return continueClosedLidPass(pass, candidates, index + 1);
    // Never with the battery warning: arming asked for it.
    m_closedLid.set(
        {.hold = candidate, .enabled = true, .origin = ChangeOrigin::automation},
        whileAlive(m_core.weakRef(this), &TriggersFeature::passAnswered, pass, candidates, index));
}

void TriggersFeature::passAnswered(const std::shared_ptr<ClosedLidPass>& pass,
                                   const std::vector<UUID>& candidates, std::size_t index,
                                   const std::optional<ClosedLidFailure>& failure) {
    if (!failure)
        return continueClosedLidPass(pass, candidates, index + 1);
    // A hold that stopped qualifying meanwhile is let go quietly; any other failure disarms every
    // rule and clears every closed-lid request.
    const auto current = closedLidCandidates();
    if (std::find(current.begin(), current.end(), candidates[index]) == current.end())
        return continueClosedLidPass(pass, candidates, index + 1);
    disarm();
    m_core.change(
        [&](WakeEngine& engine) {
            engine.clearClosedLidRequests();
            m_core.setMessage(std::string(passFailed) + failure->text);
        },
        {.readPower = false, .keepUnsaved = true});
    endClosedLidPass(pass);
}

void TriggersFeature::endClosedLidPass(const std::shared_ptr<ClosedLidPass>& pass) {
    // Whoever waits for the pass hears of its end after a next pass was queued.
    if (m_pass == pass)
        m_pass.reset();
    updateClosedLidStatuses();
    m_core.announceChange();
    queueClosedLidPass();
    for (auto& waiter : std::exchange(pass->waiters, {}))
        waiter();
}

void TriggersFeature::updateClosedLidStatuses() {
    // 1. The holds the closed-lid rules keep.
    const auto active = m_evaluator.activeHoldIDs();
    // The holds are looked up only for closed-lid rules that hold one (usually none).
    const bool anyClosedLidHold = std::ranges::any_of(
        m_rules, [&](const auto& rule) { return rule.closedLid && active.contains(rule.id); });
    std::map<UUID, const Hold*> holds;
    if (anyClosedLidHold)
        for (const auto& hold : m_core.engine().holds())
            holds.emplace(hold.id, &hold);
    const auto& evaluated = m_evaluator.statuses();
    // 2. Always from the evaluator's text, so repeated calls never stack suffixes.
    std::map<UUID, std::string> statuses = m_statuses;
    for (const auto& rule : m_rules) {
        const auto hold = active.find(rule.id);
        if (!rule.closedLid || hold == active.end() || !holds.contains(hold->second))
            continue;
        const auto base = evaluated.find(rule.id);
        const std::string suffix = holds.at(hold->second)->wantsClosedLid() ? "closed-lid armed"
                                   : m_armed.contains(rule.id)              ? "closed-lid waiting"
                                                                            : "arm closed-lid to use it";
        statuses[rule.id] =
            (base != evaluated.end() ? base->second : std::string(TriggerEvaluator::Status::keepingAwake)) +
            "; " + suffix;
    }
    m_core.assign(m_statuses, std::move(statuses), ModelField::triggerStatuses);
}

} // namespace oculant
