#pragma once

#include "OculantCore/Triggers/TriggerCriterion.h"

#include <optional>
#include <string>

namespace oculant {

// The one-line description of a condition, as rule cards and the editor's remove buttons show
// it. Weekday names come from the current calendar's locale.
std::string summary(const TriggerCriterion& criterion);
// The same with the weekday names of the given locale.
std::string summary(const TriggerCriterion& criterion, const std::optional<std::string>& localeIdentifier);

} // namespace oculant
