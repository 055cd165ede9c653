/*
 * Records the holds each update shows, keyed by id, until stop; tick, closedLidEnded and
 * invalidate do nothing.
 */
#include "OculantModel/Feedback/FeedbackController.h"

namespace oculant {

void FeedbackController::update(const FeedbackSettings&, const std::vector<HoldHistoryEvent>&,
                                const std::vector<Hold>& holds, double, bool) {
    if (m_stopped)
        return;
    // Clearing first drops holds that have ended; for a repeated id, emplace keeps the first hold.
    m_known.clear();
    for (const auto& hold : holds)
        m_known.emplace(hold.id, hold);
}

void FeedbackController::tick(double) {}

void FeedbackController::closedLidEnded(const std::string&, bool) {}

void FeedbackController::invalidate() {}

void FeedbackController::stop() {
    // The flag is set before clearing, so any later update returns early and leaves the record
    // empty.
    m_stopped = true;
    invalidate();
    m_known.clear();
    m_nextReminder.reset();
}

} // namespace oculant
