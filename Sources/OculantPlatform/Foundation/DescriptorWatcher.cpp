#include "OculantPlatform/Foundation/DescriptorWatcher.h"

#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <sys/epoll.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace oculant {

namespace DescriptorWatching {

struct Watch {
    int fd = -1;
    std::uint64_t id = 0;

    std::mutex lock;
    std::condition_variable finished;
    std::shared_ptr<std::function<void()>> handler; // absent once cancelled
    bool running = false;
    std::thread::id runningOn;
};

namespace {

class Watcher {
  public:
    static Watcher& shared() {
        // Never destroyed: watches may be cancelled by static destructors and by threads that
        // outlive main, and the thread itself runs until the process ends.
        static Watcher* const watcher = new Watcher;
        return *watcher;
    }

    std::shared_ptr<Watch> add(int fd, DescriptorReadiness readiness, std::function<void()> onReady) {
        auto watch = std::make_shared<Watch>();
        watch->fd = fd;
        watch->handler = std::make_shared<std::function<void()>>(std::move(onReady));
        {
            std::lock_guard guard(m_lock);
            watch->id = ++m_lastID;
            m_watches.emplace(watch->id, watch);
        }
        epoll_event event{};
        event.events = readiness == DescriptorReadiness::priority ? EPOLLPRI : EPOLLIN;
        event.data.u64 = watch->id;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            const int error = errno;
            forget(watch->id);
            throw std::system_error(error, std::generic_category(), "Watch a descriptor");
        }
        return watch;
    }

    void cancel(Watch& watch) {
        std::shared_ptr<std::function<void()>> dropped;
        {
            std::unique_lock guard(watch.lock);
            if (!watch.handler)
                return;
            // No event for this watch is taken from now on; one already taken sees the
            // handler gone and is skipped.
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, watch.fd, nullptr);
            dropped = std::move(watch.handler);
            if (watch.running && watch.runningOn != std::this_thread::get_id())
                watch.finished.wait(guard, [&] { return !watch.running; });
        }
        forget(watch.id);
        // The handler's captures are released here, outside every lock.
    }

  private:
    Watcher() {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll < 0)
            throw std::system_error(errno, std::generic_category(), "Create the descriptor watcher");
        std::thread([this] { loop(); }).detach();
    }

    void forget(std::uint64_t id) {
        std::lock_guard guard(m_lock);
        m_watches.erase(id);
    }

    void loop() {
        epoll_event events[32];
        for (;;) {
            const int count = ::epoll_wait(m_epoll, events, 32, -1);
            if (count < 0)
                continue; // EINTR
            for (int index = 0; index < count; ++index)
                run(events[index].data.u64);
        }
    }

    void run(std::uint64_t id) {
        std::shared_ptr<Watch> watch;
        {
            std::lock_guard guard(m_lock);
            auto found = m_watches.find(id);
            if (found == m_watches.end())
                return;
            watch = found->second;
        }
        std::shared_ptr<std::function<void()>> handler;
        {
            std::lock_guard guard(watch->lock);
            if (!watch->handler)
                return;
            handler = watch->handler;
            watch->running = true;
            watch->runningOn = std::this_thread::get_id();
        }
        try {
            (*handler)();
        } catch (...) {
            // A handler's failure is its own; the other watches go on.
        }
        handler.reset();
        {
            std::lock_guard guard(watch->lock);
            watch->running = false;
        }
        watch->finished.notify_all();
    }

    int m_epoll = -1;
    std::mutex m_lock;
    std::uint64_t m_lastID = 0;
    std::unordered_map<std::uint64_t, std::shared_ptr<Watch>> m_watches;
};

} // namespace

} // namespace DescriptorWatching

DescriptorWatch::DescriptorWatch() = default;

DescriptorWatch::DescriptorWatch(std::shared_ptr<DescriptorWatching::Watch> watch) : m_watch(std::move(watch)) {}

DescriptorWatch::DescriptorWatch(DescriptorWatch&& other) noexcept = default;

DescriptorWatch& DescriptorWatch::operator=(DescriptorWatch&& other) noexcept {
    if (this != &other) {
        cancel();
        m_watch = std::move(other.m_watch);
    }
    return *this;
}

DescriptorWatch::~DescriptorWatch() { cancel(); }

void DescriptorWatch::cancel() {
    // Cancelling can release the last owner of this handle (a handler that kept its own watch
    // alive), so the watch is held here until it returns.
    if (auto watch = m_watch)
        DescriptorWatching::Watcher::shared().cancel(*watch);
}

DescriptorWatch watchDescriptor(int fd, DescriptorReadiness readiness, std::function<void()> onReady) {
    return DescriptorWatch(DescriptorWatching::Watcher::shared().add(fd, readiness, std::move(onReady)));
}

} // namespace oculant
