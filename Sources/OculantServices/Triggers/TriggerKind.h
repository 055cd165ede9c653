#pragma once

#include "OculantCore/Triggers/TriggerCriterion.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace oculant {

// A condition kind as the editor's kind menu offers it. It is the condition's own kind; this adds
// each kind's title, the order of the menu and the condition that choosing a kind puts in place.
using TriggerKind = TriggerCriterion::Kind;

inline constexpr std::size_t triggerKindCount = TriggerCriterion::kindCount;
// Every kind in menu order.
const std::array<TriggerKind, triggerKindCount>& allTriggerKinds();
// The kind's place in `allTriggerKinds()`.
std::size_t menuPosition(TriggerKind kind);

// The text the kind menu shows for the kind.
std::string_view title(TriggerKind kind);
// The kind whose title equals `title` exactly.
std::optional<TriggerKind> triggerKindFrom(std::string_view title);

// The condition that choosing the kind puts in place. Eleven of them are placeholders the
// user still has to fill in; the rule's checks refuse them until then.
TriggerCriterion initial(TriggerKind kind);

} // namespace oculant
