/*
 * Keeps a map of the holds from the latest update, keyed by id, until stop clears it and blocks
 * further updates.
 */
#include "OculantModel/Feedback/SilentFeedback.h"

namespace oculant {

void SilentFeedback::update(const FeedbackSettings&, const std::vector<HoldHistoryEvent>&,
                            const std::vector<Hold>& holds, double, bool) {
    if (m_stopped)
        return;
    // Rebuilt each time, so ended holds drop out.
    m_known.clear();
    for (const auto& hold : holds)
        m_known.emplace(hold.id, hold);
}

void SilentFeedback::stop() {
    m_stopped = true;
    invalidate();
    m_known.clear();
}

} // namespace oculant
