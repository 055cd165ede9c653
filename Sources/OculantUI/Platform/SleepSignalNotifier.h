#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace oculant {

// logind's sleep signal (org.freedesktop.login1.Manager PrepareForSleep): true just before the
// machine sleeps, false once it woke. Only signals sent by the owner of the name
// "org.freedesktop.login1" on the given bus are heard. Without that bus, nothing is heard and
// nothing fails. Lives on the main thread.
class SleepSignalNotifier final : public QObject {
    Q_OBJECT
  public:
    SleepSignalNotifier(QDBusConnection bus, std::function<void(bool sleeping)> changed);
    ~SleepSignalNotifier() override;

    bool active() const { return m_active; }

  private slots:
    void prepareForSleep(bool sleeping);

  private:
    QDBusConnection m_bus;
    std::function<void(bool)> m_changed;
    bool m_active = false;
};

} // namespace oculant
