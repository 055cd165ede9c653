#pragma once

#include "OculantPlatform/Foundation/Log.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>

class QDBusMessage;

namespace oculant {

class AutomationService;
struct ScriptDescriptor;

// The automation service on the desktop session's bus: the Shortcuts actions, the Control Center
// toggle and the scripting suite, as "com.tarnquill.oculant" at /com/tarnquill/oculant/Automation
// (interface com.tarnquill.oculant.Automation):
//
//   StartKeepingAwake(a{sv} options) -> s   minutes (number), durationPhrase (s),
//                                           allowDisplaySleep (b, absent = true); the hold's id
//   StopKeepingAwake()
//   GetAwakeStatus() -> s
//   SetClosedLidMode(s holdID, b enabled)
//   SetKeepAwakeControl(b on)
//   Script(u eventClass, u eventID, v options) -> (i errorNumber, s errorString, v value)
//   GetScriptingDefinition() -> s           the suite's definition (ScriptingDefinition.h), the
//                                           text of the bundle's Resources/Oculant.sdef
//
// The introspection data carries the actions' texts as annotations: a method's title as
// com.tarnquill.oculant.Intent.Title, its parameter summary as ...Intent.Summary (the sentence,
// a parameter shown inside it written "${name}") and ...Intent.Summary.Parameters (the
// parameters offered below it, in order, separated by commas); an argument's title, description
// and default as ...Intent.Title, ...Intent.Description and ...Intent.Default on the argument;
// StartKeepingAwake's options as ...Intent.Option.<key>.Title, ...Option.<key>.Description and
// ...Option.<key>.Default on its options argument. A default is written as its value's text
// ("true"); a parameter without one has no Default annotation.
//
// Script's options are the start command's record: a{sv} keyed by four-character keywords, whose
// 'usrf' item is the list (av) alternating labels and values; b, n, i, x, u and d are Booleans,
// integers and reals, s is text, av and as are lists. Its value is a Boolean, an int64, or an
// empty av for none. Only callers running as this user are served; every argument passes the
// service's own checks. Replies are sent once the service has answered; failures of the
// Shortcuts methods are the error com.tarnquill.oculant.Error.Failed with the sentence.
// Lives on the main thread.
class AutomationBusFacade final : public QDBusVirtualObject {
    Q_OBJECT
public:
    static constexpr const char* serviceName = "com.tarnquill.oculant";
    static constexpr const char* objectPath = "/com/tarnquill/oculant/Automation";
    static constexpr const char* interfaceName = "com.tarnquill.oculant.Automation";
    static constexpr const char* failedError = "com.tarnquill.oculant.Error.Failed";

    // Connects to the bus at `busAddress` (nothing: no session bus, nothing is offered) and takes
    // the name; a name another process owns is logged and the facade stays off. `servedUser` is
    // the only user whose calls are answered.
    AutomationBusFacade(AutomationService& service, std::optional<std::string> busAddress,
                        uid_t servedUser = ::getuid());
    ~AutomationBusFacade() override;

    // True while the name and the object are offered on the bus.
    bool offered() const { return m_offered; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // The descriptor a D-Bus value stands for; values outside the model become a descriptor of a
    // type nothing accepts.
    static ScriptDescriptor descriptorFrom(const QVariant& value, int depth = 0);

private:
    void answer(const QDBusMessage& message);
    void startKeepingAwake(const QDBusMessage& message);
    void setClosedLidMode(const QDBusMessage& message);
    void script(const QDBusMessage& message);

    AutomationService& m_service;
    uid_t m_servedUser;
    QString m_connectionName;
    std::optional<QDBusConnection> m_bus;
    bool m_offered = false;
    // Replies that arrive after the facade is gone are dropped.
    std::shared_ptr<AutomationBusFacade*> m_self = std::make_shared<AutomationBusFacade*>(this);
    Log m_log{"Automation"};
};

} // namespace oculant
