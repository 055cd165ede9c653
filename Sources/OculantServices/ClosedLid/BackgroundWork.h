#pragma once

#include <functional>
#include <stop_token>

namespace oculant {

// Where the closed-lid permission and the older helper's removal run their blocking calls (a
// sudo probe, the administrator prompt, launchctl): each job gets a thread of its own and hands
// its result back through the main executor. The threads belong to the returned function: when
// the last copy of it goes, running jobs are asked to stop and joined.
//
// Tests pass a function that runs the job at once, or keeps it to run later.
using BackgroundWork = std::function<void(std::function<void(std::stop_token)> job)>;

BackgroundWork backgroundThreads();

} // namespace oculant
