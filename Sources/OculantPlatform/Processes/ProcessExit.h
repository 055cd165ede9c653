#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>

namespace oculant::ProcessExit {

// Exit notices for one run of a program, named by its pid and its start time in microseconds
// (ProcessStartTime::micros), so that a reused pid never counts as the process.

using Cancel = std::function<void()>;

// `handler` runs at most once: when that process exits (on the descriptor watcher's thread), or
// at once on the calling thread when the pid does not (or no longer) name that process. The
// start time is read again once the exit watch is in place, so an exit in between is not
// missed. Once the returned function has been called the handler does not run; dropping the
// function without calling it leaves the watch in place.
Cancel registerExit(std::int32_t pid, std::int64_t startMicros, std::function<void()> handler);

// Returns when that process has exited, at once when the pid does not name it, or when `stop` is
// requested.
void wait(std::int32_t pid, std::int64_t startMicros, std::stop_token stop = {});

} // namespace oculant::ProcessExit
