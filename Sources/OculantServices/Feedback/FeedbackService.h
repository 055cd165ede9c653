#pragma once

#include "OculantServices/Feedback/FeedbackAuthorization.h"
#include "OculantServices/Feedback/FeedbackNotice.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <exception>
#include <functional>
#include <string_view>
#include <vector>

namespace oculant {

// Posts, withdraws and authorizes local notifications for the feedback controller.
//
// Real: NativeFeedbackService (OculantUI/Feedback, freedesktop notifications on the session
// bus). Stand-in: UnavailableFeedbackService (no notification service at all). Fake:
// FakeFeedbackService (tests/support/FakeFeedbackAdapters.h).
//
// Every call is made on the main executor's thread. The asynchronous ones answer through
// their completion exactly once, on the main executor's thread and never before the call has
// returned (a service that knows the answer at once posts it). A service that is destroyed
// may drop completions it has not run. A failure is an exception whose what() is the
// user-facing text: InputError with one of the texts below, or the platform's own failure.
class FeedbackService {
public:
    using AuthorizationCompletion = std::function<void(FeedbackAuthorization authorization)>;
    // `failure` is null on success; `authorization` means nothing when it is not.
    using RequestCompletion = std::function<void(FeedbackAuthorization authorization, std::exception_ptr failure)>;
    // `failure` is null once the notice was handed to the server.
    using SendCompletion = std::function<void(std::exception_ptr failure)>;

    static constexpr std::string_view openInstalledAppText = "Open the installed Oculant app to use notifications.";

    virtual ~FeedbackService() = default;

    // The current permission; never fails.
    virtual void authorization(AuthorizationCompletion completion) = 0;
    // Asks for permission to show alerts and answers the permission afterwards; `unavailable`
    // without asking when there is no notification service.
    virtual void requestAuthorization(RequestCompletion completion) = 0;
    // Delivers the notice at once; fails with openInstalledAppText when there is no service.
    virtual void send(const FeedbackNotice& notice, SendCompletion completion) = 0;
    // Removes the notifications of these notices, shown or pending. Ids the service never sent
    // are ignored; never fails.
    virtual void cancel(const std::vector<UUID>& ids) = 0;
};

} // namespace oculant
