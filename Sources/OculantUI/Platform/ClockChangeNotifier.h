#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;
class QFileSystemWatcher;

namespace oculant {

// Calls `changed` when the system clock is set (a timerfd cancelled on set) or the system time
// zone changes (/etc/localtime replaced). Lives on the main thread.
class ClockChangeNotifier final : public QObject {
public:
    explicit ClockChangeNotifier(std::function<void()> changed);
    ~ClockChangeNotifier() override;

private:
    void arm();
    void clockFired();

    std::function<void()> m_changed;
    int m_timer = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QFileSystemWatcher> m_zoneWatcher;
};

} // namespace oculant
