#pragma once

#include <functional>

namespace oculant {

// Runs `handler` every `intervalSeconds` on the monotonic clock (which stands still while the
// machine sleeps), the first time one interval from now, until the returned function is called.
// Intervals under 1 ms (zero, negative, not a number) are raised to 1 ms. Firings missed while
// the handler ran are folded into one call. The handler runs serially on the descriptor
// watcher's thread, so it is short and never blocks. Once the returned function has been called
// the handler is not running and never runs again (called from inside the handler, it stops
// the later calls).
std::function<void()> timerTicker(double intervalSeconds, std::function<void()> handler);

} // namespace oculant
