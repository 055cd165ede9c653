/*
 * Answers each notification call by posting its fixed reply to the executor, so every completion
 * runs later on that executor and never inside the call itself.
 */
#include "OculantServices/Feedback/UnavailableFeedbackService.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <string>

namespace oculant {

void UnavailableFeedbackService::authorization(AuthorizationCompletion completion) {
    m_executor.post([completion = std::move(completion)] { completion(FeedbackAuthorization::unavailable); });
}

void UnavailableFeedbackService::requestAuthorization(RequestCompletion completion) {
    m_executor.post(
        [completion = std::move(completion)] { completion(FeedbackAuthorization::unavailable, nullptr); });
}

void UnavailableFeedbackService::send(const FeedbackNotice&, SendCompletion completion) {
    m_executor.post([completion = std::move(completion)] {
        // The failure reaches the completion as an exception_ptr and is not thrown to the caller.
        completion(std::make_exception_ptr(InputError(std::string(openInstalledAppText))));
    });
}

} // namespace oculant
