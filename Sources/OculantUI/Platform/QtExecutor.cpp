#include "OculantUI/Platform/QtExecutor.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>

namespace oculant {

QtExecutor::QtExecutor() : m_context(std::make_unique<QObject>()) {}

QtExecutor::~QtExecutor() {
    for (auto& [id, timer] : m_timers)
        delete timer;
}

void QtExecutor::post(std::function<void()> work) {
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
}

TimerID QtExecutor::schedule(double delaySeconds, std::function<void()> work) {
    return add(delaySeconds, false, std::move(work));
}

TimerID QtExecutor::scheduleRepeating(double intervalSeconds, std::function<void()> work) {
    return add(intervalSeconds, true, std::move(work));
}

TimerID QtExecutor::add(double seconds, bool repeating, std::function<void()> work) {
    const TimerID id = m_nextTimer++;
    auto* timer = new QTimer(m_context.get());
    timer->setSingleShot(!repeating);
    // A one-shot timer stands for a moment something is due, and short repeating ones keep their
    // rhythm: both are precise. A coarse timer may fire up to a twentieth of its interval (from
    // 20 seconds on, up to half a second) early, and the work then waits for another timer.
    // Longer repeating timers may be coalesced a little.
    timer->setTimerType(!repeating || seconds < 2 ? Qt::PreciseTimer : Qt::CoarseTimer);
    // Whole milliseconds, rounded up: a timer never fires before its delay. Qt counts them in an
    // int: longer delays are cut to about 24.8 days.
    const double milliseconds = std::clamp(std::ceil(seconds * 1000), 0.0, static_cast<double>(INT_MAX));
    timer->setInterval(static_cast<int>(milliseconds));
    QObject::connect(timer, &QTimer::timeout, m_context.get(), [this, id, repeating, work = std::move(work)] {
        if (!repeating) {
            auto it = m_timers.find(id);
            if (it != m_timers.end()) {
                it->second->deleteLater();
                m_timers.erase(it);
            }
        }
        work();
    });
    m_timers.emplace(id, timer);
    timer->start();
    return id;
}

void QtExecutor::cancel(TimerID id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

} // namespace oculant
