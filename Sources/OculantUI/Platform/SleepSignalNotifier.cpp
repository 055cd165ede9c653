#include "OculantUI/Platform/SleepSignalNotifier.h"

namespace oculant {

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString name = QStringLiteral("PrepareForSleep");
} // namespace

SleepSignalNotifier::SleepSignalNotifier(QDBusConnection bus, std::function<void(bool sleeping)> changed)
    : m_bus(std::move(bus)), m_changed(std::move(changed)) {
    // Naming the service makes the bus connection match the sender against the name's owner.
    if (m_bus.isConnected())
        m_active = m_bus.connect(service, path, interface, name, this, SLOT(prepareForSleep(bool)));
}

SleepSignalNotifier::~SleepSignalNotifier() {
    if (m_active)
        m_bus.disconnect(service, path, interface, name, this, SLOT(prepareForSleep(bool)));
}

void SleepSignalNotifier::prepareForSleep(bool sleeping) {
    if (m_changed)
        m_changed(sleeping);
}

} // namespace oculant
