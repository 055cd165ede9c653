#pragma once

#include "OculantCore/Holds/HoldEndReason.h"
#include "OculantPlatform/Foundation/Date.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

class FeedbackControlling;
class HistoryStore;
class ModelCore;
class SessionHistory;
struct HoldHistoryEvent;

// The session history and what the engine's hold events cause: history records and the feedback
// cues.
class HistoryFeature {
  public:
    HistoryFeature(ModelCore& core, FeedbackControlling& feedback);
    ~HistoryFeature();

    HistoryFeature(const HistoryFeature&) = delete;
    HistoryFeature& operator=(const HistoryFeature&) = delete;

    // The saved history is read once, on first use, and not while the model is made: the
    // application answers its first requests before it reads a history of thousands of records.
    const SessionHistory& sessions() const;
    const std::optional<std::string>& issue() const;
    bool available() const;
    void clear();
    // The export document; throws HistoryError while history is unavailable.
    std::string exportDocument();

    // Takes the engine's hold events: feedback, then history (the commit's and the tick's step).
    // Until the saved history is read, a recording that brings nothing to record waits for
    // `load`; one that does reads the saved history first.
    void record();
    // Reads the saved history unless it was read already, then makes the recording that waited
    // for it. The application calls it once its first requests are answered.
    void load();
    // The history settings changed: the next save compacts.
    void needCompaction() { m_needsCompaction = true; }

  private:
    std::vector<HoldHistoryEvent> syntheticStartEvents() const;
    // Reads the saved history the first time; later calls do nothing.
    void readSaved() const;
    // Folds the events into the history and saves it (the history part of `record`).
    void fold(const std::vector<HoldHistoryEvent>& events);

    ModelCore& m_core;
    FeedbackControlling& m_feedback;
    std::unique_ptr<SessionHistory> m_history;
    std::unique_ptr<HistoryStore> m_store;
    // Set by the read of the saved history, which the readers above may cause.
    mutable std::optional<std::string> m_issue;
    mutable bool m_available = true;
    mutable bool m_read = false;
    // The history settings the model was made with: the read uses them, as it did at that time.
    int m_retentionDaysAtStart = 0;
    Date m_nowAtStart;
    // A recording found nothing to record before the read and waits for `load`.
    bool m_recordingWaits = false;
    bool m_wasEnabled = true;
    bool m_needsCompaction = true;
    std::optional<double> m_lastCheckpoint; // continuous clock; none = never
};

} // namespace oculant
