#include "OculantServices/Feedback/FeedbackController.h"

#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Foundation/FailureText.h"
#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/InertText.h"

#include <algorithm>
#include <exception>
#include <unordered_set>
#include <utility>

namespace oculant {

namespace {

// What the adapter or the store said.
std::string describeFeedbackFailure(const std::exception_ptr& failure) {
    return failureText(failure, "The operation couldn't be completed.");
}

bool isGuardStop(const std::optional<HoldEndReason>& reason) {
    return reason == HoldEndReason::lowBattery || reason == HoldEndReason::lowPowerMode ||
           reason == HoldEndReason::helperFailure;
}

} // namespace

// One notice on its way to the service. `cancelled` is the task's cancellation, which it
// checks after every answer.
struct FeedbackController::PostingTask {
    FeedbackNotice notice;
    std::int64_t generation = 0;
    bool cancelled = false;
};

FeedbackController::FeedbackController(Executor& executor, std::unique_ptr<FeedbackService> service,
                                       std::unique_ptr<FeedbackSoundPlaying> sounds)
    : m_executor(executor), m_service(std::move(service)), m_sounds(std::move(sounds)),
      m_self(std::make_shared<FeedbackController*>(this)) {}

FeedbackController::~FeedbackController() {
    if (!m_stopped)
        stop();
}

// --- Holds ---

bool FeedbackController::eligible(const Hold& hold, bool start) const {
    const bool sessions = start ? m_settings.sessionStarts : m_settings.sessionEnds;
    switch (hold.source) {
    case HoldSource::manual:
        return sessions;
    case HoldSource::trigger:
        return start ? m_settings.triggerStarts : m_settings.triggerEnds;
    default:
        return m_settings.includeAutomation && sessions;
    }
}

void FeedbackController::update(const FeedbackSettings& settings, const std::vector<HoldHistoryEvent>& events,
                                const std::vector<Hold>& holds, double uptime, bool baseline) {
    // 1. Nothing once stopped.
    if (m_stopped)
        return;

    // 2. Invalid settings are not in force: the defaults are.
    const FeedbackSettings effective = settings.validationMessage() ? FeedbackSettings{} : settings;
    if (effective != m_settings) {
        invalidate();
        m_settings = effective;
        m_nextReminder.reset();
    }

    // 3. Whether a hold is among the holds now: a look along the list for the hold of one of a
    // few events (a request makes one or two); the ids are gathered when many events ask, or
    // when known holds have ended.
    constexpr std::size_t fewEvents = 8;
    std::unordered_set<UUID> current;
    const auto gatherCurrent = [&] {
        if (current.empty() && !holds.empty()) {
            current.reserve(holds.size());
            for (const auto& hold : holds)
                current.insert(hold.id);
        }
    };
    const auto isHeldNow = [&](const UUID& id) {
        if (events.size() <= fewEvents)
            return std::ranges::any_of(holds, [&id](const Hold& hold) { return hold.id == id; });
        gatherCurrent();
        return current.contains(id);
    };

    // 4. Holds at launch, or changed before the model began, are adopted silently.
    if (!m_initialized || baseline) {
        m_initialized = true;
        m_known.clear();
        for (const auto& hold : holds)
            m_known.insert_or_assign(hold.id, hold);
        resetReminder(uptime);
        return;
    }

    // 5. What to report, judged against the holds before and after.
    std::vector<HoldHistoryEvent> starts, ends, extends;
    for (const auto& event : events) {
        const UUID& id = event.hold.id;
        const bool wasKnown = m_known.contains(id);
        const bool isCurrent = isHeldNow(id);
        if (event.kind == HoldEventKind::started && !wasKnown && isCurrent && eligible(event.hold, true))
            starts.push_back(event);
        if (event.endReason && wasKnown &&
            (eligible(event.hold, false) || (m_settings.guardStops && isGuardStop(event.endReason))))
            ends.push_back(event);
        if (event.kind == HoldEventKind::extended && wasKnown && isCurrent &&
            (event.hold.source == HoldSource::manual || event.hold.source == HoldSource::trigger ||
             m_settings.includeAutomation))
            extends.push_back(event);
    }

    // 6. The new holds become the known ones (in place: usually one hold came, went or changed).
    const bool hadHolds = !m_known.empty();
    for (const auto& hold : holds) {
        const auto [known, added] = m_known.try_emplace(hold.id, hold);
        if (!added && known->second != hold)
            known->second = hold;
    }
    if (m_known.size() != holds.size()) {
        gatherCurrent();
        std::erase_if(m_known, [&current](const auto& known) { return !current.contains(known.first); });
    }

    // 7. The reminder runs while holds exist; the last hold's end withdraws everything.
    if (!holds.empty()) {
        if (!m_nextReminder)
            resetReminder(uptime);
    } else {
        if (hadHolds)
            invalidate();
        m_nextReminder.reset();
    }

    // 8. Sounds depend only on their own switches; posting checks `notifications` itself.
    if (!starts.empty()) {
        if (m_settings.startSound)
            play(m_settings.startChoice);
        post(FeedbackNotice::Kind::started, startedTitle, description(starts));
    }
    if (!ends.empty()) {
        if (m_settings.endSound)
            play(m_settings.endChoice);
        post(FeedbackNotice::Kind::ended, endedTitle, description(ends));
    }
    if (!extends.empty() && m_settings.extendSound)
        play(m_settings.extendChoice);
}

std::string FeedbackController::description(const std::vector<HoldHistoryEvent>& events) {
    std::string body;
    for (std::size_t i = 0; i < events.size() && i < bodyLines; ++i) {
        if (i > 0)
            body += '\n';
        // The label shows inertly, as everywhere: one hold is one line, in its own order.
        body += inertText(events[i].hold.label);
        if (events[i].endReason) {
            body += ": ";
            body += title(*events[i].endReason);
        }
    }
    if (events.size() > bodyLines)
        body += "\nAnd " + std::to_string(events.size() - bodyLines) + " more.";
    return graphemePrefix(body, bodyLimit);
}

// --- Reminders ---

void FeedbackController::resetReminder(double uptime) {
    if (m_settings.notifications && m_settings.reminderMinutes >= 1 && !m_known.empty())
        m_nextReminder = uptime + static_cast<double>(m_settings.reminderMinutes) * 60;
    else
        m_nextReminder.reset();
}

void FeedbackController::tick(double uptime) {
    if (m_stopped || m_known.empty() || !m_nextReminder || uptime < *m_nextReminder)
        return;
    // A late tick moves the whole schedule; missed reminders are not repeated.
    resetReminder(uptime);
    post(FeedbackNotice::Kind::reminder, reminderTitle, reminderBody(m_known.size()));
}

std::string FeedbackController::reminderBody(std::size_t holds) {
    return std::to_string(holds) + " active reason" + (holds == 1 ? "" : "s") +
           ". Open Oculant to review or stop them.";
}

// --- Closed lid, test notice, sounds ---

void FeedbackController::closedLidEnded(const std::string& text, bool playSound) {
    if (m_stopped || !m_settings.guardStops)
        return;
    if (playSound && m_settings.endSound)
        play(m_settings.endChoice);
    post(FeedbackNotice::Kind::ended, closedLidTitle, graphemePrefix(text, bodyLimit));
}

void FeedbackController::sendTestNotice() {
    post(FeedbackNotice::Kind::reminder, testTitle, std::string(testBody));
}

void FeedbackController::preview(const FeedbackSound& sound) {
    if (!m_stopped)
        play(sound);
}

void FeedbackController::playAlert() {
    if (!m_stopped)
        playCue([this] { m_sounds->playAlert(); });
}

void FeedbackController::play(const FeedbackSound& sound) {
    playCue([this, &sound] { m_sounds->play(sound); });
}

// A sound that cannot be played is reported on the page; it never stops the caller.
void FeedbackController::playCue(const std::function<void()>& play) {
    try {
        play();
    } catch (...) {
        setSoundIssue(describeFeedbackFailure(std::current_exception()));
        return;
    }
    setSoundIssue(std::nullopt);
}

// --- Posting ---

void FeedbackController::post(FeedbackNotice::Kind kind, std::string_view title, std::string body) {
    // 1. Only while running and with notices on.
    if (m_stopped || !m_settings.notifications)
        return;

    // 2. The kind's earlier notice goes, still on its way or already shown.
    if (const auto task = m_tasks.find(kind); task != m_tasks.end())
        task->second->cancelled = true;
    if (const auto request = m_requests.find(kind); request != m_requests.end())
        m_service->cancel({request->second});

    // 3. This one becomes the kind's latest, and a task on the executor takes it on.
    auto task = std::make_shared<PostingTask>();
    task->notice = FeedbackNotice{UUID::random(), kind, std::string(title), std::move(body)};
    task->generation = m_generation;
    m_requests[kind] = task->notice.id;
    m_tasks[kind] = task;
    m_executor.post([weak = std::weak_ptr(m_self), task] {
        if (const auto self = weak.lock())
            (*self)->startPosting(task);
    });
}

bool FeedbackController::isLatest(const PostingTask& task) const {
    const auto request = m_requests.find(task.notice.kind);
    return request != m_requests.end() && request->second == task.notice.id;
}

void FeedbackController::finishTask(const PostingTask& task) {
    const auto entry = m_tasks.find(task.notice.kind);
    if (entry != m_tasks.end() && entry->second.get() == &task)
        m_tasks.erase(entry);
}

void FeedbackController::startPosting(const std::shared_ptr<PostingTask>& task) {
    if (task->cancelled)
        return;
    // The permission first.
    m_service->authorization([weak = std::weak_ptr(m_self), task](FeedbackAuthorization authorization) {
        if (const auto self = weak.lock())
            (*self)->authorizationAnswered(task, authorization);
    });
}

void FeedbackController::authorizationAnswered(const std::shared_ptr<PostingTask>& task,
                                               FeedbackAuthorization authorization) {
    // 1. Give up silently when overtaken.
    if (m_stopped || m_generation != task->generation || task->cancelled || !isLatest(*task))
        return;
    // 2. The answer is the permission shown.
    setPermission(authorization);
    // 3. Not allowed: the notice is dropped, not queued.
    if (authorization != FeedbackAuthorization::allowed) {
        setNotificationIssue(std::string(notAllowedText));
        finishTask(*task);
        return;
    }
    // 4. Allowed: the notice is sent.
    m_service->send(task->notice, [weak = std::weak_ptr(m_self), task](std::exception_ptr failure) {
        if (const auto self = weak.lock())
            (*self)->sendAnswered(task, std::move(failure));
    });
}

void FeedbackController::sendAnswered(const std::shared_ptr<PostingTask>& task, std::exception_ptr failure) {
    if (!failure) {
        // Sent after all went on meanwhile: it comes down again at once.
        if (m_stopped || m_generation != task->generation || !isLatest(*task) || task->cancelled) {
            m_service->cancel({task->notice.id});
            return;
        }
        // The kind's request stays, so that the next notice of the kind replaces this one.
        setNotificationIssue(std::nullopt);
        finishTask(*task);
        return;
    }
    // Not sent: the failure shows while this is still the kind's latest notice.
    if (m_generation == task->generation && isLatest(*task))
        setNotificationIssue(describeFeedbackFailure(failure));
    if (isLatest(*task))
        finishTask(*task);
}

// --- Invalidation and stop ---

void FeedbackController::invalidate() {
    ++m_generation;
    for (auto& [kind, task] : m_tasks)
        task->cancelled = true;
    m_tasks.clear();
    if (!m_requests.empty()) {
        std::vector<UUID> ids;
        for (const auto& [kind, id] : m_requests)
            ids.push_back(id);
        m_requests.clear();
        m_service->cancel(ids);
    }
    m_sounds->stop();
}

void FeedbackController::stop() {
    m_stopped = true;
    invalidate();
    m_known.clear();
    m_nextReminder.reset();
}

// --- Permission ---

void FeedbackController::requestPermission(std::function<void(bool allowed)> completion) {
    // 1. One request at a time.
    if (m_stopped || m_requestingPermission)
        return completion(false);
    // 2. The request is under way, for this generation.
    setRequestingPermission(true);
    const std::int64_t generation = m_generation;
    // 3. The person is asked.
    m_service->requestAuthorization([weak = std::weak_ptr(m_self), generation, completion = std::move(completion)](
                                        FeedbackAuthorization authorization, std::exception_ptr failure) {
        const auto self = weak.lock();
        if (!self)
            return completion(false);
        FeedbackController& controller = **self;
        const bool overtaken = controller.m_stopped || controller.m_generation != generation;
        // 4. A failure shows unless overtaken.
        if (failure) {
            if (!overtaken)
                controller.setNotificationIssue(describeFeedbackFailure(failure));
            controller.setRequestingPermission(false);
            return completion(false);
        }
        // 5. An answer overtaken by a stop or an invalidation counts as no.
        if (overtaken) {
            controller.setRequestingPermission(false);
            return completion(false);
        }
        // 6. The answer is the permission shown; a refusal says where to allow notices.
        controller.setPermission(authorization);
        const bool allowed = authorization == FeedbackAuthorization::allowed;
        controller.setNotificationIssue(allowed ? std::nullopt : std::optional(std::string(deniedAfterRequestText)));
        controller.setRequestingPermission(false);
        completion(allowed);
    });
}

void FeedbackController::refreshPermission(std::function<void()> completion) {
    if (m_stopped)
        return completion();
    m_service->authorization(
        [weak = std::weak_ptr(m_self), completion = std::move(completion)](FeedbackAuthorization authorization) {
            const auto self = weak.lock();
            if (self && !(*self)->m_stopped)
                (*self)->setPermission(authorization);
            completion();
        });
}

// --- Observed state ---

void FeedbackController::setPermission(FeedbackAuthorization permission) {
    if (std::exchange(m_permission, permission) != permission)
        announce();
}

void FeedbackController::setRequestingPermission(bool requesting) {
    if (std::exchange(m_requestingPermission, requesting) != requesting)
        announce();
}

void FeedbackController::setNotificationIssue(std::optional<std::string> issue) {
    if (m_notificationIssue != issue) {
        m_notificationIssue = std::move(issue);
        announce();
    }
}

void FeedbackController::setSoundIssue(std::optional<std::string> issue) {
    if (m_soundIssue != issue) {
        m_soundIssue = std::move(issue);
        announce();
    }
}

void FeedbackController::announce() {
    if (onChange)
        onChange();
}

} // namespace oculant
