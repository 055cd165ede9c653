#pragma once

#include "OculantServices/Feedback/FeedbackService.h"

namespace oculant {

class Executor;

// The notification service of a process that has none: the permission is `unavailable`, a
// request answers it without asking, every send fails with the open-the-installed-app text and
// withdrawing does nothing. Answers are posted to the executor.
class UnavailableFeedbackService final : public FeedbackService {
public:
    explicit UnavailableFeedbackService(Executor& executor) : m_executor(executor) {}

    void authorization(AuthorizationCompletion completion) override;
    void requestAuthorization(RequestCompletion completion) override;
    void send(const FeedbackNotice& notice, SendCompletion completion) override;
    void cancel(const std::vector<UUID>&) override {}

private:
    Executor& m_executor;
};

} // namespace oculant
