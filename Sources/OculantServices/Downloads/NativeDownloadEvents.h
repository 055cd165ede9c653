#pragma once

#include "OculantServices/Downloads/DownloadWatching.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace oculant {

// Hands file events of a watched folder to the main thread, coalesced: the first event after a
// quiet spell is told at once, later ones within `latency` seconds of it as one more, at the
// end of that spell (the timers are the executor's).
class DownloadEventTarget : public std::enable_shared_from_this<DownloadEventTarget> {
public:
    static constexpr double latency = 0.5;

    DownloadEventTarget(Executor& executor, std::function<void()> changed)
        : m_executor(executor), m_changed(std::move(changed)) {}

    // Any thread: something changed.
    void signal();
    // Main thread: nothing is told any more.
    void cancel();

private:
    void deliver();
    void windowEnded();
    void openWindowAndTell();

    Executor& m_executor;
    std::function<void()> m_changed;
    std::atomic<bool> m_signalPosted{false};
    // Main thread only.
    bool m_cancelled = false;
    bool m_pending = false;
    std::optional<TimerID> m_window;
};

namespace NativeDownloadEvents {

// Watches `folder` with inotify (entries created, deleted, written, moved or changed in their
// attributes, the folder itself deleted or moved, and a lost queue of events) and calls
// `changed` on `executor`'s thread. Writes inside a subfolder are not seen. Gives the
// cancellation, after which `changed` is never called; nothing when the folder cannot be watched.
std::optional<std::function<void()>> subscribe(const std::filesystem::path& folder, std::function<void()> changed,
                                               Executor& executor);

// `subscribe` on `executor`, as a monitor takes it.
DownloadSubscribe subscriber(Executor& executor);

} // namespace NativeDownloadEvents

} // namespace oculant
