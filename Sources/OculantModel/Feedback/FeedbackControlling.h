#pragma once

#include "OculantCore/Holds/HoldHistoryEvent.h"

#include <map>
#include <string>
#include <vector>

namespace oculant {

struct FeedbackSettings;

// Sounds, notices and reminders about holds.
//
// Real implementation: `FeedbackController` (to come). Stand-in while this system gives no
// feedback: `SilentFeedback`. Fake: `FakeFeedback` in tests/support/FakeServices.h.
class FeedbackControlling {
public:
    virtual ~FeedbackControlling() = default;

    // Called with each batch of hold events and the holds after them; `baseline` is set until
    // the model has begun, so that holds restored at launch are taken as known, not announced.
    virtual void update(const FeedbackSettings& settings, const std::vector<HoldHistoryEvent>& events,
                        const std::vector<Hold>& holds, double uptime, bool baseline) = 0;
    virtual void tick(double uptime) = 0;
    virtual void closedLidEnded(const std::string& text, bool playSound) = 0;
    virtual void invalidate() = 0;
    // The shutdown step: no more feedback from now on.
    virtual void stop() = 0;

    virtual bool stopped() const = 0;
    // The holds as the last update showed them.
    virtual const std::map<UUID, Hold>& known() const = 0;
};

} // namespace oculant
