#pragma once

#include "OculantPlatform/Foundation/Executor.h"

#include <QObject>
#include <map>
#include <memory>

class QTimer;

namespace oculant {

// The application's main-thread executor over Qt's event loop. `post` may be called from any
// thread; everything else belongs to the thread that owns the executor.
class QtExecutor final : public Executor {
public:
    QtExecutor();
    ~QtExecutor() override;

    void post(std::function<void()> work) override;
    TimerID schedule(double delaySeconds, std::function<void()> work) override;
    TimerID scheduleRepeating(double intervalSeconds, std::function<void()> work) override;
    void cancel(TimerID timer) override;

private:
    TimerID add(double seconds, bool repeating, std::function<void()> work);

    std::unique_ptr<QObject> m_context;
    std::map<TimerID, QTimer*> m_timers;
    TimerID m_nextTimer = 1;
};

} // namespace oculant
