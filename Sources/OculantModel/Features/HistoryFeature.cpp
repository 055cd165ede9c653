#include "OculantModel/Features/HistoryFeature.h"
#include "OculantPlatform/Foundation/FileErrorText.h"

#include "OculantCore/History/HistoryError.h"
#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/History/SessionHistory.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantServices/Feedback/FeedbackControlling.h"

#include <algorithm>

namespace oculant {

HistoryFeature::HistoryFeature(ModelCore& core, FeedbackControlling& feedback, HistoryStore::Reader readFile)
    : m_core(core), m_feedback(feedback), m_history(std::make_unique<SessionHistory>()),
      m_store(std::make_unique<HistoryStore>(core.stateDirectory(), 2000, 2'097'152, std::move(readFile))),
      m_wasEnabled(core.settings().historyEnabled) {
    try {
        *m_history = m_store->load(m_core.now(), m_core.settings().historyRetentionDays);
        if (const std::size_t cut = m_store->labelsCut())
            m_core.addCutLabelsNote(ModelText::cutLabels(cut, "history record", "history records"));
    } catch (const std::exception& error) {
        // Nothing is recorded, and nothing saved over the file, until the user clears history.
        m_issue = "Couldn't load history: " + failureText(error) +
                  " Sessions aren't recorded until you clear history to start again.";
        m_core.log().error("{}", *m_issue);
        m_available = false;
    }
}

void HistoryFeature::setIssue(std::optional<std::string> issue) {
    if (issue && issue != m_issue)
        m_core.log().error("{}", *issue);
    m_core.assign(m_issue, std::move(issue), ModelField::historyIssue);
}

HistoryFeature::~HistoryFeature() = default;

std::vector<HoldHistoryEvent> HistoryFeature::syntheticStartEvents() const {
    std::vector<HoldHistoryEvent> events;
    for (const auto& hold : m_core.engine().holds())
        events.emplace_back(hold, m_core.now());
    return events;
}

void HistoryFeature::record() {
    auto events = m_core.takeHistoryEvents();
    if (m_core.settingsRecoveryIssue())
        return;

    // 1. Feedback hears of the events.
    const AppSettings& settings = m_core.settings();
    m_feedback.update(settings.feedback, events, m_core.engine().holds(), m_core.clock().uptime(),
                      !m_core.hasBegun());

    // 2. The history takes them.
    fold(events);
}

void HistoryFeature::fold(const std::vector<HoldHistoryEvent>& events) {
    if (!m_available)
        return;

    // 1. Without events a running session's checkpoint moves, which nothing shows; the history
    // changed when records came, ended or aged out.
    const AppSettings& settings = m_core.settings();
    const Date now = m_core.now();
    const bool enabled = settings.historyEnabled;
    const bool toggled = enabled != m_wasEnabled;
    const std::size_t recordCount = m_history->records().size();
    if (enabled) {
        if (toggled)
            m_history->receive(syntheticStartEvents(), now);
        m_history->receive(events, now);
    } else if (toggled) {
        m_history->finishActive(now, HoldEndReason::recordingDisabled);
    }
    m_wasEnabled = enabled;
    if (toggled || !events.empty() || m_history->records().size() != recordCount)
        m_core.notify(ModelField::history);

    // 2. Whether to write: events are written, compacted after a toggle or an ended hold; without
    // events, a checkpoint at most once per refresh interval while holds run.
    const bool anyEnded =
        std::any_of(events.begin(), events.end(), [](const auto& e) { return e.endReason.has_value(); });
    if (toggled || m_needsCompaction) {
        m_needsCompaction = true;
    } else {
        m_needsCompaction = anyEnded;
        if (events.empty()) {
            if (m_history->active().empty())
                return;
            // Checkpoints follow the continuous clock, so a clock set back cannot stop them.
            if (m_lastCheckpoint &&
                m_core.clock().continuous() - *m_lastCheckpoint < ModelCore::refreshInterval)
                return;
        }
    }

    // 3. The history file is updated; a failure becomes the history's issue.
    try {
        const std::size_t kept = m_history->records().size();
        m_store->update(*m_history, now, settings.historyRetentionDays, m_needsCompaction);
        if (m_history->records().size() != kept)
            m_core.notify(ModelField::history);
        m_needsCompaction = false;
        m_lastCheckpoint = m_core.clock().continuous();
        setIssue(std::nullopt);
    } catch (const std::exception& error) {
        setIssue("Couldn't save history: " + failureText(error));
    }
}

void HistoryFeature::clear() {
    // The history that could not be read is what the user had: it is set aside, unread, before
    // the cleared history is saved in its place.
    if (!m_available) {
        const std::filesystem::path file = m_core.stateDirectory() / HistoryStore::recordsFileName;
        try {
            const std::filesystem::path kept = setAsideUnreadable(file);
            m_keptUnread = "The history that couldn't be read is kept as " + kept.string() + ".";
            m_core.log().info("{}", *m_keptUnread);
        } catch (const FileError& error) {
            if (error.kind() != FileError::Kind::missing) {
                setIssue("Couldn't clear history: " + failureText(error) +
                         " The history that couldn't be read stays as it is.");
                m_core.notify(ModelField::history);
                return;
            }
        }
    }
    m_core.setNow(m_core.clock().now());
    m_history->clear(m_core.now());
    m_available = true;
    if (m_core.settings().historyEnabled)
        m_history->receive(syntheticStartEvents(), m_core.now());
    m_core.notify(ModelField::history);
    m_needsCompaction = true;
    record();
    m_core.announceChange();
}

std::string HistoryFeature::exportDocument() {
    if (!m_available)
        throw HistoryError(m_issue.value_or("History is unavailable."));
    return m_store->exportDocument(*m_history, m_core.clock().now());
}

} // namespace oculant
