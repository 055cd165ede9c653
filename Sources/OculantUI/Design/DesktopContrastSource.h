#pragma once

#include "OculantUI/Design/DesktopContrast.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QDBusVariant;
class QVariant;

namespace oculant {

// The contrast hints of a Linux desktop:
// - through the desktop portal's settings (org.freedesktop.portal.Settings on the session bus):
//   its appearance "contrast", and, where the portal passes GNOME's settings on, GNOME's
//   "high-contrast", GTK theme and icon theme; read once at start, then followed through the
//   portal's SettingChanged signal;
// - as Qt has them: its icon theme (the desktop's, as the platform theme reads it) and its style;
//   read at start and whenever the application palette changes.
// Without a session bus, a portal or one of its keys, that hint is absent. Nothing waits for the
// bus: every call is answered later on the main thread. Lives on the main thread.
class DesktopContrastSource final : public QObject, public ContrastSource {
    Q_OBJECT
  public:
    // `sessionBus`: the session bus's address (only a local socket is used).
    explicit DesktopContrastSource(std::optional<std::string> sessionBus);
    ~DesktopContrastSource() override;

    void start(std::function<void(const ContrastHints&)> changed) override;

    // What the portal says, by setting.
    struct PortalSettings {
        std::optional<std::uint32_t> contrast;
        std::optional<bool> highContrast;
        std::optional<std::string> gtkTheme;
        std::optional<std::string> iconTheme;

        friend bool operator==(const PortalSettings&, const PortalSettings&) = default;
    };
    // Takes the value of one portal setting (variants nested as the portal's Read gives them
    // are unwrapped) into `settings`; a value of another type than the setting's counts as
    // absent. False for a setting that is not one of these.
    static bool takePortalSetting(PortalSettings& settings, const QString& nameSpace, const QString& key,
                                  const QVariant& value);

  private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void readPortal(const QString& nameSpace, const QString& key);
    void readOwnThemes();
    void report();

    std::optional<std::string> m_sessionBus;
    QString m_connectionName;
    std::optional<QDBusConnection> m_bus;
    bool m_listening = false;
    std::function<void(const ContrastHints&)> m_changed;
    PortalSettings m_portal;
    std::vector<std::string> m_ownThemes;
};

} // namespace oculant
