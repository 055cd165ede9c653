#pragma once

#include "OculantCore/Holds/HoldHistoryEvent.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

struct FeedbackSettings;

// Sounds, notices and reminders about holds. This build gives no feedback yet: the controller
// keeps track of the holds it has been shown, so that feedback can start from a correct
// baseline, and otherwise does nothing.
class FeedbackController {
public:
    virtual ~FeedbackController() = default;

    virtual void update(const FeedbackSettings& settings, const std::vector<HoldHistoryEvent>& events,
                        const std::vector<Hold>& holds, double uptime, bool baseline);
    virtual void tick(double uptime);
    virtual void closedLidEnded(const std::string& text, bool playSound);
    virtual void invalidate();

    // The shutdown step: no more feedback from now on.
    void stop();

    bool stopped() const { return m_stopped; }
    const std::map<UUID, Hold>& known() const { return m_known; }
    const std::optional<double>& nextReminder() const { return m_nextReminder; }

protected:
    bool m_stopped = false;
    std::map<UUID, Hold> m_known;
    std::optional<double> m_nextReminder;
};

} // namespace oculant
