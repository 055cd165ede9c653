#pragma once

#include "OculantModel/Feedback/FeedbackControlling.h"

namespace oculant {

// Feedback while this system gives none: it keeps track of the holds it has been shown, so
// that feedback can start from a correct baseline, and otherwise does nothing.
class SilentFeedback final : public FeedbackControlling {
public:
    void update(const FeedbackSettings& settings, const std::vector<HoldHistoryEvent>& events,
                const std::vector<Hold>& holds, double uptime, bool baseline) override;
    void tick(double) override {}
    void closedLidEnded(const std::string&, bool) override {}
    void invalidate() override {}
    void stop() override;

    bool stopped() const override { return m_stopped; }
    const std::map<UUID, Hold>& known() const override { return m_known; }

private:
    bool m_stopped = false;
    std::map<UUID, Hold> m_known;
};

} // namespace oculant
