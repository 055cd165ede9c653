#pragma once

#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantServices/Feedback/FeedbackNotice.h"
#include "OculantServices/Feedback/FeedbackService.h"
#include "OculantServices/Feedback/FeedbackSettings.h"
#include "OculantServices/Feedback/FeedbackSoundPlaying.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace oculant {

class Executor;

// Turns changes of the live holds into cue sounds and notices, repeats a reminder while holds
// exist, reports closed-lid stops and keeps the permission and the last problems for the page.
// Everything runs on the executor's thread. A notice is posted by a task that starts on the
// executor, asks the service for the permission, then sends; after each answer it gives up
// when the controller is gone or stopped, an invalidation came between (`generation`), the task
// was cancelled, or a newer notice of its kind was handed over. Each kind shows at most one
// notice: a new one withdraws the one before.
class FeedbackController final : public FeedbackControlling {
public:
    static constexpr std::string_view startedTitle = "Keeping awake";
    static constexpr std::string_view endedTitle = "Awake hold ended";
    static constexpr std::string_view reminderTitle = "Still keeping awake";
    static constexpr std::string_view closedLidTitle = "Closed-lid stopped";
    static constexpr std::string_view testTitle = "Oculant";
    static constexpr std::string_view testBody = "Notifications are ready.";
    static constexpr std::string_view notAllowedText =
        "Notifications aren't allowed. Enable them in Settings when you're ready.";
    static constexpr std::string_view deniedAfterRequestText =
        "Notifications aren't allowed. You can change this in macOS Settings.";
    static constexpr std::size_t bodyLimit = 1000;
    static constexpr std::size_t bodyLines = 4;

    FeedbackController(Executor& executor, std::unique_ptr<FeedbackService> service,
                       std::unique_ptr<FeedbackSoundPlaying> sounds);
    // Releasing the controller stops it.
    ~FeedbackController() override;
    FeedbackController(const FeedbackController&) = delete;
    FeedbackController& operator=(const FeedbackController&) = delete;

    void update(const FeedbackSettings& settings, const std::vector<HoldHistoryEvent>& events,
                const std::vector<Hold>& holds, double uptime, bool baseline) override;
    void tick(double uptime) override;
    std::optional<double> nextReminder() const override { return m_nextReminder; }
    void closedLidEnded(const std::string& text, bool playSound) override;
    void invalidate() override;
    void stop() override;
    void requestPermission(std::function<void(bool allowed)> completion) override;
    void refreshPermission(std::function<void()> completion) override;
    void sendTestNotice() override;
    void preview(const FeedbackSound& sound) override;
    void playAlert() override;

    bool stopped() const override { return m_stopped; }
    const std::unordered_map<UUID, Hold>& known() const override { return m_known; }
    FeedbackAuthorization permission() const override { return m_permission; }
    bool requestingPermission() const override { return m_requestingPermission; }
    const std::optional<std::string>& notificationIssue() const override { return m_notificationIssue; }
    const std::optional<std::string>& soundIssue() const override { return m_soundIssue; }

    const FeedbackSettings& settings() const { return m_settings; }
    std::int64_t generation() const { return m_generation; }
    // How many notices are being posted (at most one per kind).
    std::size_t postingTasks() const { return m_tasks.size(); }

    // The body of a start or end notice: the first four holds' labels, each followed by ": "
    // and the end reason's title when there is one, then "And N more." for the rest; at most
    // 1000 characters.
    static std::string description(const std::vector<HoldHistoryEvent>& events);
    // "N active reason(s). Open Oculant to review or stop them."
    static std::string reminderBody(std::size_t holds);

private:
    struct PostingTask;

    bool eligible(const Hold& hold, bool start) const;
    void playCue(const std::function<void()>& play);
    void play(const FeedbackSound& sound);
    void post(FeedbackNotice::Kind kind, std::string_view title, std::string body);
    void startPosting(const std::shared_ptr<PostingTask>& task);
    void authorizationAnswered(const std::shared_ptr<PostingTask>& task, FeedbackAuthorization authorization);
    void sendAnswered(const std::shared_ptr<PostingTask>& task, std::exception_ptr failure);
    bool isLatest(const PostingTask& task) const;
    void finishTask(const PostingTask& task);
    void resetReminder(double uptime);

    void setPermission(FeedbackAuthorization permission);
    void setRequestingPermission(bool requesting);
    void setNotificationIssue(std::optional<std::string> issue);
    void setSoundIssue(std::optional<std::string> issue);
    void announce();

    Executor& m_executor;
    std::unique_ptr<FeedbackService> m_service;
    std::unique_ptr<FeedbackSoundPlaying> m_sounds;

    FeedbackAuthorization m_permission = FeedbackAuthorization::unknown;
    bool m_requestingPermission = false;
    std::optional<std::string> m_notificationIssue;
    std::optional<std::string> m_soundIssue;
    FeedbackSettings m_settings;
    std::unordered_map<UUID, Hold> m_known;
    bool m_initialized = false;
    bool m_stopped = false;
    std::int64_t m_generation = 0;
    std::optional<double> m_nextReminder;
    std::map<FeedbackNotice::Kind, UUID> m_requests;
    std::map<FeedbackNotice::Kind, std::shared_ptr<PostingTask>> m_tasks;

    // What the executor's work and the service's answers hold weakly.
    std::shared_ptr<FeedbackController*> m_self;
};

} // namespace oculant
