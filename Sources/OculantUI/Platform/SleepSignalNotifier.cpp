/*
 * Listens to logind on the system bus. SleepSignalNotifier hears PrepareForSleep and holds a delay
 * inhibitor while the machine is awake. SessionActiveNotifier asks for this process's session and
 * then hears changes to its Active property. Both use the logind name, object and Manager
 * interface below, and both report through a callback given at construction.
 */
#include "OculantUI/Platform/SleepSignalNotifier.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <unistd.h>

namespace oculant {

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString name = QStringLiteral("PrepareForSleep");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

SleepSignalNotifier::SleepSignalNotifier(QDBusConnection bus, std::function<void(bool sleeping)> changed)
    : m_bus(std::move(bus)), m_changed(std::move(changed)) {
    // Naming the service makes the bus connection match the sender against the name's owner.
    if (m_bus.isConnected())
        m_active = m_bus.connect(service, path, interface, name, this, SLOT(prepareForSleep(bool)));
    // The first inhibitor is asked for only once the signal is subscribed, so no hold is taken
    // that no sleep signal would ever release.
    if (m_active)
        takeDelay();
}

SleepSignalNotifier::~SleepSignalNotifier() {
    if (m_active)
        m_bus.disconnect(service, path, interface, name, this, SLOT(prepareForSleep(bool)));
}

void SleepSignalNotifier::takeDelay() {
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Oculant") << QStringLiteral("Ending holds before sleep")
         << QStringLiteral("delay");
    // Each request gets a new number. For example, request 1 is sent at start and a sleep signal
    // bumps the counter to 2. The late answer to request 1 then fails the equality check, and its
    // descriptor is dropped without being kept.
    const unsigned request = ++m_delayRequest;
    // The watcher is parented to the notifier, and the lambda's context is the notifier, so no
    // answer is handled after destruction.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, request] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // Without the inhibitor the sleep handler still runs; it only may not finish first.
        if (request == m_delayRequest && !reply.isError())
            m_delay = reply.value();
    });
}

void SleepSignalNotifier::prepareForSleep(bool sleeping) {
    if (m_changed)
        m_changed(sleeping);
    if (sleeping) {
        // Handled: logind may go on. An inhibitor still on its way is dropped on arrival.
        ++m_delayRequest;
        // Replacing the held descriptor with an empty one lets go of the inhibitor, which is what
        // tells logind the handler is done.
        m_delay = QDBusUnixFileDescriptor();
    } else {
        takeDelay();
    }
}

SessionActiveNotifier::SessionActiveNotifier(QDBusConnection bus, std::function<void(bool active)> changed)
    : m_bus(std::move(bus)), m_changed(std::move(changed)) {
    if (!m_bus.isConnected())
        return;
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetSessionByPID"));
    call << static_cast<quint32>(::getpid());
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError())
            return;
        // The session path is kept so the destructor disconnects only once a subscription was
        // made.
        m_session = reply.value().path();
        m_bus.connect(service, m_session, properties, QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    });
}

SessionActiveNotifier::~SessionActiveNotifier() {
    if (!m_session.isEmpty())
        m_bus.disconnect(service, m_session, properties, QStringLiteral("PropertiesChanged"), this,
                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void SessionActiveNotifier::propertiesChanged(const QString& changedInterface, const QVariantMap& changed,
                                              const QStringList&) {
    const auto active = changed.find(QStringLiteral("Active"));
    if (changedInterface != sessionInterface || active == changed.end() || !active->canConvert<bool>())
        return;
    const bool now = active->toBool();
    // Each switch away and back is told once.
    if (now == m_lastActive)
        return;
    m_lastActive = now;
    if (m_changed)
        m_changed(now);
}

} // namespace oculant
