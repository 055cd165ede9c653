/*
 * Turns inotify activity on one folder into coalesced change callbacks on the executor. The
 * descriptor watch drains the events and signals the target, which posts at most one delivery at a
 * time. A delivery tells the callback and opens a latency window, and deliveries during that
 * window only mark a pending change, told once when the window ends. Ending the subscription
 * cancels both the watch and the target.
 */
#include "OculantServices/Downloads/NativeDownloadEvents.h"

#include "OculantPlatform/Foundation/DescriptorWatcher.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/KernelNotices.h"

#include <sys/inotify.h>

namespace oculant {

namespace {

constexpr std::uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                       IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Whether any event was waiting. Which event it was does not matter: each one, a lost queue
// (IN_Q_OVERFLOW) and the folder's own end (IN_IGNORED) included, asks for a rescan.
bool drain(int fd) {
    bool any = false;
    KernelNotices::drainInotify(fd, [&any](const inotify_event&, std::string_view) { any = true; });
    return any;
}

// One watch: the inotify descriptor outlives the watch of it (members end in reverse order).
struct Subscription {
    FileDescriptor inotify;
    DescriptorWatch watch;
    std::shared_ptr<DownloadEventTarget> target;

    ~Subscription() { end(); }
    void end() {
        watch.cancel();
        target->cancel();
    }
};

} // namespace

void DownloadEventTarget::signal() {
    // The atomic flag lets only the first signal of a burst post a delivery; `deliver` clears it.
    if (m_signalPosted.exchange(true))
        return;
    m_executor.post([weak = weak_from_this()] {
        if (auto target = weak.lock())
            target->deliver();
    });
}

void DownloadEventTarget::cancel() {
    m_cancelled = true;
    m_pending = false;
    if (m_window) {
        m_executor.cancel(*m_window);
        m_window.reset();
    }
}

void DownloadEventTarget::deliver() {
    // Cleared before anything else, so a signal that arrives from here on posts a new delivery.
    m_signalPosted = false;
    if (m_cancelled)
        return;
    if (m_window) {
        // Inside the window a change is only remembered; `windowEnded` reports it.
        m_pending = true;
        return;
    }
    openWindowAndTell();
}

void DownloadEventTarget::windowEnded() {
    m_window.reset();
    // A window with no change during it closes quietly, so the next delivery reports at once.
    if (m_cancelled || !m_pending)
        return;
    m_pending = false;
    openWindowAndTell();
}

void DownloadEventTarget::openWindowAndTell() {
    // The window holds the target weakly, so a scheduled window does not keep a dropped target
    // alive.
    m_window = m_executor.schedule(latency, [weak = weak_from_this()] {
        if (auto target = weak.lock())
            target->windowEnded();
    });
    // Told last: the callback may cancel this target. Its copy keeps it alive meanwhile.
    auto changed = m_changed;
    auto self = shared_from_this();
    changed();
}

namespace NativeDownloadEvents {

std::optional<std::function<void()>> subscribe(const std::filesystem::path& folder, std::function<void()> changed,
                                               Executor& executor) {
    auto subscription = std::make_shared<Subscription>();
    subscription->target = std::make_shared<DownloadEventTarget>(executor, std::move(changed));
    subscription->inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    // Failing to create the descriptor or to add the watch, for instance on a path that is not a
    // directory given IN_ONLYDIR, gives no subscription.
    if (!subscription->inotify.valid() ||
        ::inotify_add_watch(subscription->inotify.get(), folder.c_str(), folderEvents) < 0)
        return std::nullopt;
    try {
        subscription->watch = watchDescriptor(
            subscription->inotify.get(), DescriptorReadiness::readable,
            [fd = subscription->inotify.get(), target = subscription->target] {
                if (drain(fd))
                    target->signal();
            });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // The cancellation shares ownership of the subscription, so the descriptor and the watch live
    // as long as any copy of it. Calling it ends watching.
    return [subscription] { subscription->end(); };
}

DownloadSubscribe subscriber(Executor& executor) {
    return [&executor](const std::filesystem::path& folder, std::function<void()> changed) {
        return subscribe(folder, std::move(changed), executor);
    };
}

} // namespace NativeDownloadEvents

} // namespace oculant
