#pragma once

#include "OculantCore/Holds/Hold.h"
#include "OculantPlatform/Foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

// The seconds from `now` to `until` rounded up; 0 when that is not positive (NaN too), and at
// most 10^18, so that any arithmetic on the count stays defined.
std::int64_t wholeSecondsLeft(Date until, Date now);

// The short time-left text: the seconds from `now` to `until`, rounded up (a past `until`
// counts as 0), written as "45s" below a minute, "2m" (minutes rounded up) below an hour and
// "1h 30m" (both rounded down) from an hour on. Hours are not limited.
std::string remainingText(Date until, Date now);

// The first moment after `now` from which remainingText(until, ·) reads differently: it reads
// the same at every moment in [now, that moment) and differently at the moment itself. None when
// nothing is left, which reads "0s" from then on.
std::optional<Date> remainingTextChangesAt(Date until, Date now);

// The expiry the status line counts down to: the latest, when every hold has one; none without
// holds or with an indefinite one.
std::optional<Date> latestExpiry(const std::vector<Hold>& holds);

// The one-line status over a set of holds: "Sleeping normally" without holds, "Awake
// indefinitely" when any hold has no expiry, else "Awake for <remaining> more" up to the
// latest expiry.
std::string statusText(const std::vector<Hold>& holds, Date now);
// The first moment after `now` from which statusText(holds, ·) reads differently; none while it
// reads the same whatever the clock says (no holds, an indefinite one, nothing left).
std::optional<Date> statusTextChangesAt(const std::vector<Hold>& holds, Date now);

} // namespace oculant
