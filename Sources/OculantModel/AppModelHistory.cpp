/*
 * Drains the engine's history events after each change and passes them to feedback and, when
 * history is available and recording is on, to the session history. It then decides whether to
 * write the history store now. Turning recording on replays every current hold as a start event,
 * and turning it off closes the active entries. While nothing changes, the store is written at
 * most once per refreshInterval on the continuous clock. clearHistory resets the session and
 * forces a compacting write through recordHistory, and exportHistory builds its document from the
 * same session.
 */
#include "OculantModel/AppModel.h"

#include "OculantCore/History/HistoryError.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/History/SessionHistory.h"
#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantPlatform/Foundation/Clock.h"

namespace oculant {

// One start event per hold the engine still has, stamped with m_now, so a session that begins
// recording mid-hold sees those holds as open.
std::vector<HoldHistoryEvent> AppModel::syntheticStartEvents() const {
    std::vector<HoldHistoryEvent> events;
    for (const auto& hold : m_engine->holds())
        events.emplace_back(hold, m_now);
    return events;
}

void AppModel::recordHistory() {
    // Events are taken before the recovery check, so during settings recovery they are dropped
    // rather than kept for later.
    auto events = m_engine->takeHistoryEvents();
    if (m_settingsRecoveryIssue)
        return;

    // A power guard ended a hold: closed lid must not stay armed for trigger holds.
    for (const auto& event : events) {
        // Only the first power-guard end counts: the loop breaks after it whether or not any
        // arming had to be undone.
        if (event.endReason == HoldEndReason::lowBattery || event.endReason == HoldEndReason::lowPowerMode) {
            if (!m_armedClosedLidTriggers.empty() || m_armingClosedLidTrigger) {
                resetTriggerLidArming();
                // Ids are copied out first, and setClosedLid is called on them afterwards rather
                // than while walking the engine's hold list.
                std::vector<UUID> triggerHolds;
                for (const auto& hold : m_engine->holds())
                    if (hold.source == HoldSource::trigger)
                        triggerHolds.push_back(hold.id);
                for (const auto& id : triggerHolds)
                    m_engine->setClosedLid(id, false);
                engineChanged();
            }
            break;
        }
    }

    // Feedback sees the events even when history is unavailable or disabled; the last argument is
    // true until the model has begun.
    m_feedback->update(m_preferences.feedback, events, m_engine->holds(), m_clock.uptime(), !m_hasBegun);

    if (!m_historyAvailable)
        return;

    const bool enabled = m_preferences.historyEnabled;
    // Compared with the state at the last call, so a toggle is acted on exactly once.
    const bool toggled = enabled != m_historyWasEnabled;
    if (enabled) {
        if (toggled)
            m_history->receive(syntheticStartEvents(), m_now);
        m_history->receive(events, m_now);
    } else if (toggled) {
        m_history->finishActive(m_now, HoldEndReason::recordingDisabled);
    }
    m_historyWasEnabled = enabled;
    notify(ModelField::history);

    // Compaction is sticky: a toggle or an earlier pending request keeps it true until a write
    // succeeds. Otherwise it follows whether any hold ended. With no events and no active entries
    // nothing is written; with active entries but no events, a write happens only once
    // refreshInterval has passed since the last checkpoint.
    const bool anyEnded = std::any_of(events.begin(), events.end(), [](const auto& e) { return e.endReason.has_value(); });
    if (toggled || m_historyNeedsCompaction) {
        m_historyNeedsCompaction = true;
    } else {
        m_historyNeedsCompaction = anyEnded;
        if (events.empty()) {
            if (m_history->active().empty())
                return;
            // Checkpoints follow the continuous clock, so a clock set back cannot stop them.
            if (m_lastHistoryCheckpoint && m_clock.continuous() - *m_lastHistoryCheckpoint < refreshInterval)
                return;
        }
    }

    try {
        m_historyStore->update(*m_history, m_now, m_preferences.historyRetentionDays, m_historyNeedsCompaction);
        notify(ModelField::history);
        m_historyNeedsCompaction = false;
        m_lastHistoryCheckpoint = m_clock.continuous();
        assign(m_historyIssue, std::optional<std::string>(), ModelField::historyIssue);
    } catch (const std::exception& error) {
        assign(m_historyIssue, std::optional<std::string>("Couldn't save history: " + std::string(error.what())),
               ModelField::historyIssue);
    }
}

void AppModel::clearHistory() {
    // Reads the clock first because m_history->clear and recordHistory both use m_now.
    setNow(m_clock.now());
    m_history->clear(m_now);
    // Clearing also makes history available again, and an enabled recorder immediately reopens the
    // current holds.
    m_historyAvailable = true;
    if (m_preferences.historyEnabled)
        m_history->receive(syntheticStartEvents(), m_now);
    notify(ModelField::history);
    m_historyNeedsCompaction = true;
    recordHistory();
    announceChange();
}

// Throws a HistoryError carrying the last save problem, if there is one, instead of exporting from
// an unavailable session.
std::string AppModel::exportHistory() {
    if (!m_historyAvailable)
        throw HistoryError(m_historyIssue.value_or("History is unavailable."));
    return m_historyStore->exportDocument(*m_history, m_clock.now());
}

} // namespace oculant
