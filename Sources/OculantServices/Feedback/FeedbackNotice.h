#pragma once

#include "OculantPlatform/Foundation/UUID.h"

#include <string>
#include <string_view>

namespace oculant {

// One local notification. `id` is new for every notice and names it towards the service
// (withdrawing it later); `title` and `body` are plain text, which the service escapes as its
// server needs.
struct FeedbackNotice {
    enum class Kind { started, ended, reminder };

    UUID id;
    Kind kind = Kind::started;
    std::string title;
    std::string body;

    friend bool operator==(const FeedbackNotice&, const FeedbackNotice&) = default;
};

// "started", "ended", "reminder": the case names; a notice's thread is "oculant." and this.
constexpr std::string_view rawValue(FeedbackNotice::Kind kind) {
    switch (kind) {
    case FeedbackNotice::Kind::started:
        return "started";
    case FeedbackNotice::Kind::ended:
        return "ended";
    case FeedbackNotice::Kind::reminder:
        return "reminder";
    }
    return "started";
}

} // namespace oculant
