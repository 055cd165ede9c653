#pragma once

#include "OculantCore/Holds/WakeError.h"

#include <exception>
#include <string>

namespace oculant {

class ClosedLidFailure;

// Why a closed-lid change did not happen (turning closed lid on or off for a hold, arming a
// trigger rule for it, bringing it in line with the holds): the kind of failure and the sentence
// the user sees.
struct ClosedLidChangeFailure {
    enum class Kind {
        // A later change, the end of the hold or a changed setting superseded it.
        cancelled,
        // Another closed-lid change or the battery question is under way, or the battery warning
        // was not accepted.
        refused,
        // The closed-lid service failed or refused.
        helper,
        // The hold is gone, or automation is paused.
        wake,
        // The change cannot be made as asked: the permission is not set up, the rule cannot be
        // armed, the holds could not be saved.
        input,
        // The accepted battery warning could not be saved.
        settings,
    };

    Kind kind = Kind::cancelled;
    std::string text;

    static ClosedLidChangeFailure cancelled();
    static ClosedLidChangeFailure refused(std::string text) { return {Kind::refused, std::move(text)}; }
    static ClosedLidChangeFailure input(std::string text) { return {Kind::input, std::move(text)}; }
    static ClosedLidChangeFailure settings(std::string text) { return {Kind::settings, std::move(text)}; }
    static ClosedLidChangeFailure wake(WakeError::Code code) {
        return {Kind::wake, std::string(WakeError::description(code))};
    }
    // The controller's answer: cancelled when a later operation superseded it, else a failure of
    // the service.
    static ClosedLidChangeFailure helper(const ClosedLidFailure& failure);

    // For callers that speak in exceptions: CancellationError when cancelled, else an error whose
    // `what()` is the sentence.
    std::exception_ptr exception() const;

    friend bool operator==(const ClosedLidChangeFailure&, const ClosedLidChangeFailure&) = default;
};

} // namespace oculant
