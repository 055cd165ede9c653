/*
 * Gathers contrast hints from two places. Qt's own icon theme name and style name are read at
 * start and again on each application palette change, through an event filter on the application.
 * The desktop portal's Settings interface is used over a privately named session-bus connection:
 * four keys are read asynchronously, and its SettingChanged signal is followed. Both sources fill
 * m_portal and m_ownThemes, and report merges them into one ContrastHints for the callback given
 * to start. The destructor removes the filter, the signal connection and the named bus connection.
 */
#include "OculantUI/Design/DesktopContrastSource.h"

#include "OculantPlatform/PowerManagement/BusConnection.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QIcon>
#include <QStyle>
#include <QVariant>

namespace oculant {

namespace {

const QString contrastPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString contrastPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString contrastPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");

const QString appearanceSettings = QStringLiteral("org.freedesktop.appearance");
const QString gnomeAccessibilitySettings = QStringLiteral("org.gnome.desktop.a11y.interface");
const QString gnomeInterfaceSettings = QStringLiteral("org.gnome.desktop.interface");

// nameSpace refers to one of the namespace constants above, which outlive every use of the table.
struct ContrastPortalKey {
    const QString& nameSpace;
    QString key;
};
const ContrastPortalKey contrastPortalKeys[] = {
    {appearanceSettings, QStringLiteral("contrast")},
    {gnomeAccessibilitySettings, QStringLiteral("high-contrast")},
    {gnomeInterfaceSettings, QStringLiteral("gtk-theme")},
    {gnomeInterfaceSettings, QStringLiteral("icon-theme")},
};

// The loop strips at most four variant layers, so a deeply nested reply cannot keep it looping.
QVariant unwrappedPortalValue(QVariant value) {
    // The portal's Read wraps the value in one more variant than ReadOne and the signal do.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

// Any type other than a string counts as absent rather than being converted.
std::optional<std::string> portalText(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return value.toString().toStdString();
}

} // namespace

// The name is built from the object's address, so each instance opens its own connection, and the
// destructor can close exactly that one.
DesktopContrastSource::DesktopContrastSource(std::optional<std::string> sessionBus)
    : m_sessionBus(std::move(sessionBus)),
      m_connectionName(QStringLiteral("oculant-contrast-%1").arg(reinterpret_cast<quintptr>(this))) {}

DesktopContrastSource::~DesktopContrastSource() {
    // The application object may already be gone at teardown.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    if (!m_bus)
        return;
    // The disconnect is attempted only when the connect succeeded.
    if (m_listening)
        m_bus->disconnect(contrastPortalService, contrastPortalPath, contrastPortalInterface,
                          QStringLiteral("SettingChanged"), this,
                          SLOT(settingChanged(QString, QString, QDBusVariant)));
    m_bus.reset();
    // The named connection is closed even if it never connected, because connectToBus registered
    // the name regardless.
    QDBusConnection::disconnectFromBus(m_connectionName);
}

void DesktopContrastSource::start(std::function<void(const ContrastHints&)> changed) {
    m_changed = std::move(changed);
    // 1. What this process can read itself, now and at every palette change.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // The first report goes out at once with only Qt's own themes; portal facts arrive later
    // through the asynchronous replies.
    readOwnThemes();
    report();
    // 2. The portal: its signal first, so that no change between the reads and it is missed.
    if (!m_sessionBus || !BusConnection::isLocalAddress(*m_sessionBus))
        return;
    m_bus = QDBusConnection::connectToBus(QString::fromStdString(*m_sessionBus), m_connectionName);
    // Without a connection, the source keeps reporting only Qt's own themes.
    if (!m_bus->isConnected())
        return;
    // The slot's QDBusVariant must be a known meta-type when the signal is connected, or Qt
    // refuses the connection, and changes would never be heard.
    qRegisterMetaType<QDBusVariant>();
    // m_listening records whether Qt accepted the connection, for the destructor.
    m_listening = m_bus->connect(contrastPortalService, contrastPortalPath, contrastPortalInterface,
                                 QStringLiteral("SettingChanged"), this,
                                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    // 3. Each setting read on its own: a portal without a namespace answers the others.
    for (const ContrastPortalKey& setting : contrastPortalKeys)
        readPortal(setting.nameSpace, setting.key);
}

void DesktopContrastSource::readPortal(const QString& nameSpace, const QString& key) {
    auto call = QDBusMessage::createMethodCall(contrastPortalService, contrastPortalPath,
                                               contrastPortalInterface, QStringLiteral("Read"));
    call << nameSpace << key;
    // The watcher is a child of this object, so a pending read ends with the source and never
    // calls back after it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    // nameSpace and key are captured by value, so the handler does not depend on the caller's
    // strings.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // Error replies, such as an unknown namespace or key, leave that setting as it was, which
        // starts as absent.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        // Only recognised settings trigger a report.
        if (takePortalSetting(m_portal, nameSpace, key, reply.arguments().constFirst()))
            report();
    });
}

void DesktopContrastSource::settingChanged(const QString& nameSpace, const QString& key,
                                           const QDBusVariant& value) {
    // Signalled values go through the same parsing as replies to Read, so both paths agree.
    if (takePortalSetting(m_portal, nameSpace, key, value.variant()))
        report();
}

bool DesktopContrastSource::eventFilter(QObject* watched, QEvent* event) {
    // Only the application object's palette change counts, not those of single widgets.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
        const auto before = m_ownThemes;
        readOwnThemes();
        // A report goes out only if the names actually changed, so a palette change that leaves
        // the themes as they were causes no callback.
        if (m_ownThemes != before)
            report();
    }
    // Returning false lets the event continue to its normal receivers.
    return false;
}

void DesktopContrastSource::readOwnThemes() {
    // Cleared first, so a theme that is no longer set drops out of the hints.
    m_ownThemes.clear();
    if (!QIcon::themeName().isEmpty())
        m_ownThemes.push_back(QIcon::themeName().toStdString());
    // qobject_cast yields null under a QCoreApplication or QGuiApplication, which have no widget
    // style.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
        application && application->style())
        m_ownThemes.push_back(application->style()->name().toStdString());
}

void DesktopContrastSource::report() {
    // Before start there is no callback, so nothing is reported.
    if (!m_changed)
        return;
    ContrastHints hints;
    hints.portalContrast = m_portal.contrast;
    hints.gnomeHighContrast = m_portal.highContrast;
    // Theme names are ordered as portal GTK theme, then portal icon theme, then Qt's own names;
    // duplicates are kept.
    for (const auto& name : {m_portal.gtkTheme, m_portal.iconTheme})
        if (name)
            hints.themeNames.push_back(*name);
    hints.themeNames.insert(hints.themeNames.end(), m_ownThemes.begin(), m_ownThemes.end());
    m_changed(hints);
}

bool DesktopContrastSource::takePortalSetting(PortalSettings& settings, const QString& nameSpace,
                                              const QString& key, const QVariant& value) {
    const QVariant inner = unwrappedPortalValue(value);
    if (nameSpace == appearanceSettings && key == QLatin1String("contrast")) {
        // Resetting first makes a value of the wrong type read as absent; true is still returned,
        // so that change is reported.
        settings.contrast.reset();
        if (inner.metaType() == QMetaType::fromType<uint>())
            settings.contrast = inner.toUInt();
        return true;
    }
    if (nameSpace == gnomeAccessibilitySettings && key == QLatin1String("high-contrast")) {
        settings.highContrast.reset();
        if (inner.metaType() == QMetaType::fromType<bool>())
            settings.highContrast = inner.toBool();
        return true;
    }
    if (nameSpace == gnomeInterfaceSettings && key == QLatin1String("gtk-theme")) {
        // A non-string theme value becomes absent through portalText.
        settings.gtkTheme = portalText(inner);
        return true;
    }
    if (nameSpace == gnomeInterfaceSettings && key == QLatin1String("icon-theme")) {
        settings.iconTheme = portalText(inner);
        return true;
    }
    return false;
}

} // namespace oculant
