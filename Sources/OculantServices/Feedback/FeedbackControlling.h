#pragma once

#include "OculantCore/Holds/HoldHistoryEvent.h"
#include "OculantServices/Feedback/FeedbackAuthorization.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace oculant {

struct FeedbackSettings;
struct FeedbackSound;

// Sounds, notices and reminders about holds, and the notification permission and the last
// notification and sound problems for the settings page.
//
// Real implementation: `FeedbackController` (over a FeedbackService and a FeedbackSoundPlaying,
// which may be their stand-ins). No stand-in of its own: its two adapters have theirs. Fake:
// `FakeFeedback` in tests/support/FakeServices.h.
// Every call is made on the main executor's thread.
class FeedbackControlling {
public:
    virtual ~FeedbackControlling() = default;

    // Called with each batch of hold events and the holds after them; `baseline` is set until
    // the model has begun, so that holds restored at launch are taken as known, not announced.
    virtual void update(const FeedbackSettings& settings, const std::vector<HoldHistoryEvent>& events,
                        const std::vector<Hold>& holds, double uptime, bool baseline) = 0;
    virtual void tick(double uptime) = 0;
    // The system uptime from which tick() gives the next reminder; none while none is due to
    // come (no holds, reminders off, stopped).
    virtual std::optional<double> nextReminder() const = 0;
    virtual void closedLidEnded(const std::string& text, bool playSound) = 0;
    // Withdraws every notice, drops the answers still awaited and stops the sound.
    virtual void invalidate() = 0;
    // The shutdown step: no more feedback from now on.
    virtual void stop() = 0;

    // Asks for permission to post notices; `completion` gets whether they are allowed
    // afterwards, at once with false while another request runs or once stopped.
    virtual void requestPermission(std::function<void(bool allowed)> completion) = 0;
    // Reads the permission again; `completion` runs once that is done (or at once once stopped).
    virtual void refreshPermission(std::function<void()> completion) = 0;
    // Posts "Notifications are ready." as a reminder notice (nothing while notices are off).
    virtual void sendTestNotice() = 0;
    // Plays a sound as a cue would.
    virtual void preview(const FeedbackSound& sound) = 0;
    // Plays the alert sound once (the closed-lid warning sound), as a cue would.
    virtual void playAlert() = 0;

    virtual bool stopped() const = 0;
    // The holds as the last update showed them.
    virtual const std::unordered_map<UUID, Hold>& known() const = 0;

    // What the settings page shows; a change of any of these calls onChange.
    virtual FeedbackAuthorization permission() const = 0;
    virtual bool requestingPermission() const = 0;
    virtual const std::optional<std::string>& notificationIssue() const = 0;
    virtual const std::optional<std::string>& soundIssue() const = 0;
    // The notification issue and the sound issue that are present, in that order, one a line.
    std::optional<std::string> issue() const {
        const auto& notification = notificationIssue();
        const auto& sound = soundIssue();
        if (notification && sound)
            return *notification + "\n" + *sound;
        return notification ? notification : sound;
    }

    // Set by the model: called after every change of the page's state above.
    std::function<void()> onChange;
};

} // namespace oculant
