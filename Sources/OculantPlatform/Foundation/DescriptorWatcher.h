#pragma once

#include <functional>
#include <memory>

namespace oculant {

// What makes a watched descriptor ready.
enum class DescriptorReadiness {
    readable, // data to read (sockets, inotify, pidfds, timerfds)
    priority, // an exceptional condition (sysfs attributes and /proc/self/mounts announce changes so)
};

namespace DescriptorWatching {
struct Watch;
}

// One watch of one descriptor. Cancelling it (or destroying the handle) stops it: once `cancel`
// returns, the handler is not running and never runs again. Called from inside the handler
// itself, `cancel` stops every later call and returns at once. `cancel` may be called from any
// thread, more than once.
class DescriptorWatch {
  public:
    DescriptorWatch();
    explicit DescriptorWatch(std::shared_ptr<DescriptorWatching::Watch> watch);
    DescriptorWatch(DescriptorWatch&& other) noexcept;
    DescriptorWatch& operator=(DescriptorWatch&& other) noexcept;
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;
    ~DescriptorWatch();

    void cancel();
    // True while this handle refers to a watch, cancelled or not.
    explicit operator bool() const { return m_watch != nullptr; }

  private:
    std::shared_ptr<DescriptorWatching::Watch> m_watch;
};

// Watches `fd` on the process's one watcher thread (an epoll loop started on first use, which
// lives until the process ends). `fd` stays the caller's: keep it open until the watch is
// cancelled. `onReady` runs on the watcher thread, serially, each time the descriptor is ready;
// the watch is level-triggered, so the handler consumes what made it ready (an error or hang-up
// counts as ready too) or is called again at once. Handlers are short and never block, since
// every watch in the process shares the thread: real work is posted to an Executor. A handler
// must not wait for another watch's cancellation.
// Throws std::system_error when the descriptor cannot be watched (regular files, for one).
DescriptorWatch watchDescriptor(int fd, DescriptorReadiness readiness, std::function<void()> onReady);

} // namespace oculant
