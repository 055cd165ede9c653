#pragma once

#include <string_view>

namespace oculant {

// Whether this process may show notifications. `unknown` is the controller's value before it
// has asked; no service answers it. `unavailable`: this process has no notification service
// (not the installed application, or no server to speak to).
enum class FeedbackAuthorization { unknown, notDetermined, denied, allowed, unavailable };

constexpr std::string_view rawValue(FeedbackAuthorization authorization) {
    switch (authorization) {
    case FeedbackAuthorization::unknown:
        return "unknown";
    case FeedbackAuthorization::notDetermined:
        return "notDetermined";
    case FeedbackAuthorization::denied:
        return "denied";
    case FeedbackAuthorization::allowed:
        return "allowed";
    case FeedbackAuthorization::unavailable:
        return "unavailable";
    }
    return "unknown";
}

} // namespace oculant
