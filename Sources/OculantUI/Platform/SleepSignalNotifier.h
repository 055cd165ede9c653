#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <functional>

namespace oculant {

// logind's sleep signal (org.freedesktop.login1.Manager PrepareForSleep): true just before the
// machine sleeps, false once it woke. Only signals sent by the owner of the name
// "org.freedesktop.login1" on the given bus are heard. While awake it holds a "delay" sleep
// inhibitor, so that logind waits for the sleep handler (which ends holds and saves) before the
// machine goes down; the inhibitor is released once the handler returned and taken again at
// wake. Without that bus, nothing is heard and nothing fails. Lives on the main thread.
class SleepSignalNotifier final : public QObject {
    Q_OBJECT
  public:
    SleepSignalNotifier(QDBusConnection bus, std::function<void(bool sleeping)> changed);
    ~SleepSignalNotifier() override;

    bool active() const { return m_active; }
    // Whether the delay inhibitor is held right now.
    bool delaying() const { return m_delay.isValid(); }

  private slots:
    void prepareForSleep(bool sleeping);

  private:
    void takeDelay();

    QDBusConnection m_bus;
    std::function<void(bool)> m_changed;
    QDBusUnixFileDescriptor m_delay;
    // Which request for the inhibitor is current; an answer to an older one is dropped.
    unsigned m_delayRequest = 0;
    bool m_active = false;
};

// logind's Active property of this process's session: false when the user switched away, true
// when the session is in front again. Asks logind for the session of this process, then hears
// its PropertiesChanged signals. Lives on the main thread.
class SessionActiveNotifier final : public QObject {
    Q_OBJECT
  public:
    SessionActiveNotifier(QDBusConnection bus, std::function<void(bool active)> changed);
    ~SessionActiveNotifier() override;

  private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

  private:
    QDBusConnection m_bus;
    std::function<void(bool)> m_changed;
    QString m_session;
    bool m_lastActive = true;
};

} // namespace oculant
