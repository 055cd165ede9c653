#pragma once

#include "OculantCore/Triggers/TriggerCriterion.h"

#include <array>
#include <optional>
#include <string_view>

namespace oculant {

// The condition kinds in the order of the editor's kind menu. The raw value of a kind is its
// title.
enum class TriggerKind {
    application,
    process,
    schedule,
    power,
    processInstance,
    mirrored,
    battery,
    displays,
    network,
    gateway,
    dns,
    wifi,
    volume,
    audioOutput,
    usb,
    bluetooth,
    cpu,
    networkThroughput,
    diskThroughput,
    idle,
};

inline constexpr std::size_t triggerKindCount = 20;
// Every kind in menu order.
const std::array<TriggerKind, triggerKindCount>& allTriggerKinds();

std::string_view rawValue(TriggerKind kind);
// The kind whose title equals `title` exactly.
std::optional<TriggerKind> triggerKindFrom(std::string_view title);

// The condition that choosing the kind puts in place. Eleven of them are placeholders the
// user still has to fill in; the rule's checks refuse them until then.
TriggerCriterion initial(TriggerKind kind);

// The kind of a condition.
TriggerKind triggerKind(const TriggerCriterion& criterion);

} // namespace oculant
