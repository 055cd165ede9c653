#pragma once

#include "OculantCore/Holds/Hold.h"
#include "OculantCore/Holds/HoldEndReason.h"

#include <optional>

namespace oculant {

enum class HoldEventKind { started, extended, ended };

// One thing that happened to a hold, queued by the engine for the history and feedback.
struct HoldHistoryEvent {
    HoldEventKind kind;
    Hold hold;
    Date at;
    std::optional<HoldEndReason> endReason;

    // Without a kind: `ended` when there is an end reason, `started` otherwise.
    HoldHistoryEvent(Hold hold, Date at, std::optional<HoldEndReason> endReason = std::nullopt,
                     std::optional<HoldEventKind> kind = std::nullopt)
        : kind(kind.value_or(endReason ? HoldEventKind::ended : HoldEventKind::started)), hold(std::move(hold)),
          at(at), endReason(endReason) {}
};

} // namespace oculant
