#pragma once

#include "OculantCore/History/HistoryStore.h"
#include "OculantCore/Holds/HoldEndReason.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

class FeedbackControlling;
class ModelCore;
class SessionHistory;
struct HoldHistoryEvent;

// The session history and what the engine's hold events cause: history records and the feedback
// cues.
class HistoryFeature {
  public:
    // `readFile` reads the history files (HistoryStore's reader; none: the platform's).
    HistoryFeature(ModelCore& core, FeedbackControlling& feedback, HistoryStore::Reader readFile = {});
    ~HistoryFeature();

    HistoryFeature(const HistoryFeature&) = delete;
    HistoryFeature& operator=(const HistoryFeature&) = delete;

    // The saved history, read while the model is made.
    const SessionHistory& sessions() const { return *m_history; }
    // Why history is not read or saved: also said in the log when it comes, and by `status`.
    const std::optional<std::string>& issue() const { return m_issue; }
    bool available() const { return m_available; }
    // Where the history that could not be read went when it was cleared, in words; `status`
    // says it for the rest of the run.
    const std::optional<std::string>& keptUnread() const { return m_keptUnread; }
    // Starts history again. History that could not be read is kept first, by a rename into
    // recovery/; while it cannot be kept, nothing is cleared and the issue says why.
    void clear();
    // The export document; throws HistoryError while history is unavailable.
    std::string exportDocument();

    // Takes the engine's hold events: feedback, then history (the commit's and the tick's step).
    void record();
    // The history settings changed: the next save compacts.
    void needCompaction() { m_needsCompaction = true; }

  private:
    std::vector<HoldHistoryEvent> syntheticStartEvents() const;
    // Folds the events into the history and saves it (the history part of `record`).
    void fold(const std::vector<HoldHistoryEvent>& events);
    // Sets the history's issue; a new one is logged.
    void setIssue(std::optional<std::string> issue);

    ModelCore& m_core;
    FeedbackControlling& m_feedback;
    std::unique_ptr<SessionHistory> m_history;
    std::unique_ptr<HistoryStore> m_store;
    std::optional<std::string> m_issue;
    std::optional<std::string> m_keptUnread;
    bool m_available = true;
    bool m_wasEnabled = true;
    bool m_needsCompaction = true;
    std::optional<double> m_lastCheckpoint; // continuous clock; none = never
};

} // namespace oculant
