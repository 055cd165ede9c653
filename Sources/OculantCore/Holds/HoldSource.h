#pragma once

#include "OculantPlatform/Foundation/JSON.h"

#include <optional>
#include <string_view>

namespace oculant {

// Where a hold came from.
enum class HoldSource { manual, cli, lease, runner, url, trigger, shortcut, appleScript };

std::string_view rawValue(HoldSource source);
std::optional<HoldSource> holdSourceFrom(std::string_view rawValue);
// A record's "source": the raw value in a JSON string; throws JSONDecodeError ("Unknown hold
// source." for any other string).
HoldSource holdSourceFromJSON(const JSON& value);

// Renewable holds must be started with a duration and are the only ones `renew` accepts.
constexpr bool isRenewable(HoldSource source) { return source == HoldSource::lease || source == HoldSource::runner; }

} // namespace oculant
