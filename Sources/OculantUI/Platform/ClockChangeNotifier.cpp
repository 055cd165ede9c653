/*
 * Watches two things and calls `changed` when either changes. A timerfd set far in the future is
 * cancelled by the kernel when the wall clock is set, and the event loop wakes on it. A file
 * watcher follows /etc/localtime for time-zone changes. After every wake-up the timer is armed
 * again so that it keeps watching.
 */
#include "OculantUI/Platform/ClockChangeNotifier.h"

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace oculant {

namespace {
constexpr const char* zoneFile = "/etc/localtime";
}

ClockChangeNotifier::ClockChangeNotifier(std::function<void()> changed) : m_changed(std::move(changed)) {
    // The descriptor is non-blocking, so the read in clockFired never stalls the event loop.
    m_timer = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (m_timer >= 0) {
        arm();
        m_notifier = std::make_unique<QSocketNotifier>(m_timer, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { clockFired(); });
    }
    // The zone watch is set up even when timerfd_create fails, so zone changes are still reported.
    m_zoneWatcher = std::make_unique<QFileSystemWatcher>();
    m_zoneWatcher->addPath(zoneFile);
    QObject::connect(m_zoneWatcher.get(), &QFileSystemWatcher::fileChanged, this, [this] {
        // The file is usually replaced, which ends the watch: watch the new one.
        if (!m_zoneWatcher->files().contains(zoneFile))
            m_zoneWatcher->addPath(zoneFile);
        if (m_changed)
            m_changed();
    });
}

ClockChangeNotifier::~ClockChangeNotifier() {
    m_notifier.reset();
    if (m_timer >= 0)
        ::close(m_timer);
}

// A timer far in the future that the kernel cancels whenever the wall clock is set.
void ClockChangeNotifier::arm() {
    itimerspec spec{};
    // INT32_MAX seconds is an absolute time that is never reached in practice. Only a clock change
    // ends the wait.
    spec.it_value.tv_sec = INT32_MAX;
    ::timerfd_settime(m_timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
}

void ClockChangeNotifier::clockFired() {
    std::uint64_t expirations = 0;
    const ssize_t n = ::read(m_timer, &expirations, sizeof expirations);
    // A read that fails with ECANCELED means the clock was set. The timer is armed again before
    // `changed` runs.
    if (n < 0 && errno == ECANCELED) {
        arm();
        if (m_changed)
            m_changed();
        return;
    }
    // Any other wake-up only re-arms the timer and does not call `changed`.
    arm();
}

} // namespace oculant
