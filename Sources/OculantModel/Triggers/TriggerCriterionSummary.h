#pragma once

#include "OculantCore/Triggers/TriggerCriterion.h"

#include <optional>
#include <string>

namespace oculant {

// The one-line description of a condition, as rule cards and the editor's remove buttons show
// it, with the weekday names of the given locale (the user's calendar's).
std::string summary(const TriggerCriterion& criterion, const std::optional<std::string>& localeIdentifier);

} // namespace oculant
