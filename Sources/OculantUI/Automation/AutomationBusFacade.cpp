/*
 * Serves the automation interface on the session bus as a Qt virtual object. The constructor opens
 * a privately named connection, registers the object and claims the well-known name, and the
 * destructor undoes all three. Each call is matched against the `methods` table and checked
 * against its input signature. The reply is then held while the bus daemon is asked for the
 * caller's Unix user, and only a match reaches `answer`, which dispatches to the
 * AutomationService. Replies go through Replier, which checks a shared pointer the destructor
 * nulls, so late answers are dropped. The same table yields the introspection XML with action
 * texts as annotations.
 */
#include "OculantUI/Automation/AutomationBusFacade.h"

#include "OculantModel/Automation/AppIntents.h"
#include "OculantModel/Automation/AutomationService.h"
#include "OculantModel/Automation/OculantScriptCommand.h"
#include "OculantModel/Automation/ScriptDescriptor.h"
#include "OculantModel/Automation/ScriptingDefinition.h"
#include "OculantPlatform/Foundation/XMLText.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QThread>
#include <QVariantMap>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string_view>

namespace oculant {

namespace {

const QString accessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
constexpr const char* notThisUser = "Only this user's processes may use Oculant's automation.";
constexpr const char* invalidOptions = "Unknown or invalid option. Use minutes, durationPhrase and allowDisplaySleep.";
constexpr const char* notAUUID = "Hold ID must be a UUID returned by Oculant.";
// Containers nested deeper than this stand for nothing the options can hold.
constexpr int deepestNesting = 8;

// Rethrowing is how the message is recovered: a std::exception gives its what(), and anything else
// gives the service's generic failure text.
std::string sentence(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return std::string(AutomationService::commandFailedText);
    }
}

// The introspection annotations that carry the actions' texts: on a method its action's title
// and parameter summary; on an argument its parameter's title, description and default; on the
// options argument of StartKeepingAwake, each option's as ...Option.<key>.Title,
// ...Option.<key>.Description and ...Option.<key>.Default.
constexpr std::string_view annotationPrefix = "com.tarnquill.oculant.Intent.";

// `type` is a D-Bus signature; `out` marks a reply value, which is left out of the call's input
// signature.
struct Argument {
    const char* name;
    const char* type;
    bool out = false;
};

// Each method with its arguments: the calls this object answers. A method that stands for an
// action names it; its parameters are the method's arguments in order, or, with
// `parametersAreOptions`, the keys of its first argument.
struct Method {
    const char* name;
    std::span<const Argument> arguments;
    // Null for Script and GetScriptingDefinition, so those two methods get no action annotations.
    const AppIntents::Intent* intent = nullptr;
    bool parametersAreOptions = false;
};
// One map goes in and the hold's id comes out, so the input signature is "a{sv}".
constexpr Argument startArguments[] = {{"options", "a{sv}"}, {"holdID", "s", true}};
constexpr Argument statusArguments[] = {{"status", "s", true}};
constexpr Argument closedLidArguments[] = {{"holdID", "s"}, {"enabled", "b"}};
constexpr Argument controlArguments[] = {{"on", "b"}};
// Three inputs and three outputs, so Script's input signature is "uuv".
constexpr Argument scriptArguments[] = {{"eventClass", "u"},        {"eventID", "u"},
                                        {"options", "v"},           {"errorNumber", "i", true},
                                        {"errorString", "s", true}, {"value", "v", true}};
constexpr Argument definitionArguments[] = {{"definition", "s", true}};
// The order here is both the introspection order and the lookup order; handleMessage takes the
// first matching name, so names must be unique.
constexpr Method methods[] = {
    {"StartKeepingAwake", startArguments, &AppIntents::startAwake, true},
    {"StopKeepingAwake", {}, &AppIntents::stopAwake},
    {"GetAwakeStatus", statusArguments, &AppIntents::awakeStatus},
    {"SetClosedLidMode", closedLidArguments, &AppIntents::setClosedLid},
    {"SetKeepAwakeControl", controlArguments, &AppIntents::setAwakeControl},
    {"Script", scriptArguments},
    {"GetScriptingDefinition", definitionArguments},
};

// The types of the method's input arguments, in order.
QString signature(const Method& method) {
    // Only input arguments count: StartKeepingAwake gives "a{sv}", and StopKeepingAwake gives an
    // empty string, which matches a call with no arguments.
    QString types;
    for (const auto& argument : method.arguments)
        if (!argument.out)
            types += QLatin1String(argument.type);
    return types;
}

std::string annotation(std::string_view indent, std::string_view name, std::string_view value) {
    // Both the prefixed name and the value are XML-escaped, so quotes or ampersands in action
    // texts cannot break the attribute.
    return std::string(indent) + "<annotation name=\"" +
           xmlEscaped(std::string(annotationPrefix) + std::string(name)) + "\" value=\"" + xmlEscaped(value) +
           "\"/>\n";
}

// A parameter's title, and its description and default when it has them, each name after
// `prefix`.
std::string parameterAnnotations(std::string_view indent, const std::string& prefix,
                                 const AppIntents::Parameter& parameter) {
    // The title is always written; the description and default are written only when non-empty.
    std::string xml = annotation(indent, prefix + "Title", parameter.title);
    if (!parameter.description.empty())
        xml += annotation(indent, prefix + "Description", parameter.description);
    if (!parameter.defaultValue.empty())
        xml += annotation(indent, prefix + "Default", parameter.defaultValue);
    return xml;
}

// The summary as one text, the inline parameter written "${name}", and the parameters listed
// below it, separated by commas.
std::string summaryAnnotations(std::string_view indent, const AppIntents::ParameterSummary& summary) {
    // For example, text "Keep awake for " with inline parameter "duration" becomes "Keep awake for
    // ${duration}", appended with no added space.
    std::string text(summary.text);
    if (!summary.inlineParameter.empty())
        text += "${" + std::string(summary.inlineParameter) + "}";
    std::string listed;
    // For example, listed names "a" and "b" give "a,b", and no names give no Summary.Parameters
    // annotation at all.
    for (const auto name : summary.listed)
        listed += (listed.empty() ? "" : ",") + std::string(name);
    std::string xml = annotation(indent, "Summary", text);
    if (!listed.empty())
        xml += annotation(indent, "Summary.Parameters", listed);
    return xml;
}

// Method-level annotations come first, then one arg element per argument in table order.
std::string methodXML(const Method& method) {
    std::string xml = "    <method name=\"" + xmlEscaped(method.name) + "\">\n";
    if (method.intent)
        xml += annotation("      ", "Title", method.intent->title);
    if (method.intent && method.intent->summary)
        xml += summaryAnnotations("      ", *method.intent->summary);
    // This counts input arguments only, so an out argument never shifts which parameter the next
    // input is matched with.
    std::size_t input = 0;
    for (const auto& argument : method.arguments) {
        std::string annotations;
        if (method.intent && !argument.out) {
            const auto& parameters = method.intent->parameters;
            // With options, every parameter is annotated on the first input argument as
            // Option.<name>.; later inputs get nothing.
            if (method.parametersAreOptions && input == 0) {
                for (const auto& parameter : parameters)
                    annotations += parameterAnnotations(
                        "        ", "Option." + std::string(parameter.name) + ".", parameter);
            } else if (!method.parametersAreOptions && input < parameters.size()) {
                annotations += parameterAnnotations("        ", "", parameters[input]);
            }
        }
        if (!argument.out)
            ++input;
        xml += "      <arg name=\"" + xmlEscaped(argument.name) + "\" type=\"" + xmlEscaped(argument.type) +
               "\" direction=\"" + (argument.out ? "out" : "in") + "\"";
        // An argument with no annotations is written self-closing; otherwise its annotations are
        // nested inside it.
        xml += annotations.empty() ? "/>\n" : ">\n" + annotations + "      </arg>\n";
    }
    return xml + "    </method>\n";
}

// Only integer and double types count as numbers; a Boolean or string gives nullopt, which makes a
// "minutes" option invalid.
std::optional<double> numberFrom(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return value.toDouble();
    default: return std::nullopt;
    }
}

// Sends the reply to `message` unless the facade went away meanwhile.
class Replier {
public:
    // The weak pointer refers to the facade's `m_self`, so a Replier copied into a service
    // callback can outlive the facade.
    Replier(std::weak_ptr<AutomationBusFacade*> self, QDBusConnection bus, QDBusMessage message)
        : m_self(std::move(self)), m_bus(std::move(bus)), m_message(std::move(message)) {}

    // The default empty argument list gives a reply with no values, as the methods without out
    // arguments expect.
    void reply(const QList<QVariant>& arguments = {}) const { send(m_message.createReply(arguments)); }
    void fail(const std::exception_ptr& error) const {
        // All service failures share one error name, and the exception's sentence is the message.
        send(m_message.createErrorReply(QString::fromLatin1(AutomationBusFacade::failedError),
                                        QString::fromStdString(sentence(error))));
    }

private:
    void send(const QDBusMessage& reply) const {
        // Sending needs both a live shared pointer and a non-null target, because the destructor
        // nulls the target before anything else.
        if (auto self = m_self.lock(); self && *self)
            m_bus.send(reply);
    }
    std::weak_ptr<AutomationBusFacade*> m_self;
    QDBusConnection m_bus;
    QDBusMessage m_message;
};

} // namespace

// The object's address makes the connection name unique per instance, since Qt returns an existing
// connection for a name already in use.
AutomationBusFacade::AutomationBusFacade(AutomationService& service, std::optional<std::string> busAddress,
                                         uid_t servedUser)
    : m_service(service), m_servedUser(servedUser),
      m_connectionName(QStringLiteral("oculant-automation-%1").arg(reinterpret_cast<quintptr>(this))) {
    // With no address, `m_bus` stays empty and `m_offered` false, so the destructor has nothing to
    // undo.
    if (!busAddress) {
        m_log.info("No session bus: automation over the bus is off");
        return;
    }
    m_bus = QDBusConnection::connectToBus(QString::fromStdString(*busAddress), m_connectionName);
    // A failed connection is still kept in `m_bus`, so the destructor still disconnects it by
    // name.
    if (!m_bus->isConnected()) {
        m_log.error("Couldn't connect to the session bus: {}", m_bus->lastError().message().toStdString());
        return;
    }
    // Once registered, Qt hands every call on this path to handleMessage and introspection
    // requests to introspect.
    if (!m_bus->registerVirtualObject(QString::fromLatin1(objectPath), this)) {
        m_log.error("Couldn't offer the automation object on the session bus");
        return;
    }
    // The request neither queues nor allows replacement, so it fails at once if another process
    // owns the name, and the name cannot be taken away later.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = m_bus->interface()->registerService(
        QString::fromLatin1(serviceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_log.error("The name {} is already owned on the session bus: automation over the bus is off", serviceName);
        // The object is withdrawn too, so nothing is served without the name.
        m_bus->unregisterObject(QString::fromLatin1(objectPath));
        return;
    }
    m_offered = true;
}

// Nulling the shared target first stops every pending Replier from sending during or after
// teardown.
AutomationBusFacade::~AutomationBusFacade() {
    *m_self = nullptr;
    if (m_bus) {
        if (m_offered) {
            // The object and name are released only if both were taken; a half-finished
            // constructor already undid its own steps.
            m_bus->unregisterObject(QString::fromLatin1(objectPath));
            m_bus->interface()->unregisterService(QString::fromLatin1(serviceName));
        }
        // The local handle is dropped before the named connection is closed.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
}

// Only the automation path is described; any other path gets empty XML.
QString AutomationBusFacade::introspect(const QString& path) const {
    if (path != QLatin1String(objectPath))
        return {};
    std::string xml = "  <interface name=\"" + xmlEscaped(interfaceName) + "\">\n";
    for (const auto& method : methods)
        xml += methodXML(method);
    xml += "  </interface>\n";
    return QString::fromStdString(xml);
}

bool AutomationBusFacade::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    // Returning false leaves a call the table does not know to Qt's default handling.
    if (message.type() != QDBusMessage::MethodCallMessage || message.path() != QLatin1String(objectPath))
        return false;
    // D-Bus allows a call with no interface, so an empty interface is accepted as this one.
    if (!message.interface().isEmpty() && message.interface() != QLatin1String(interfaceName))
        return false;
    const auto method = std::find_if(std::begin(methods), std::end(methods), [&](const Method& known) {
        return message.member() == QLatin1String(known.name);
    });
    if (method == std::end(methods))
        return false;
    // The mismatch is answered here with the expected types, for example "Expected arguments
    // (uuv)." for Script, and true marks the call handled.
    if (message.signature() != signature(*method)) {
        connection.send(
            message.createErrorReply(invalidArgs, QStringLiteral("Expected arguments (%1).").arg(signature(*method))));
        return true;
    }
    // The caller's user, from the bus: only this user's processes are served.
    message.setDelayedReply(true);
    // The sender's unique name (message.service()) is looked up with the bus daemon, which reports
    // the connection's Unix user.
    QDBusMessage lookUp = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    lookUp << message.service();
    // The call is asynchronous so the main thread never waits; the watcher is a child of the
    // facade, so it and the lambda go away with it.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(lookUp), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this, message, connection](QDBusPendingCallWatcher* finished) {
                         // deleteLater rather than delete, because the watcher is still emitting
                         // this signal.
                         finished->deleteLater();
                         const QDBusPendingReply<uint> user = *finished;
                         // A failed lookup counts as a stranger, so no argument reaches the
                         // service unless the user is known to match.
                         if (user.isError() || user.value() != m_servedUser) {
                             connection.send(message.createErrorReply(accessDenied, QString::fromLatin1(notThisUser)));
                             return;
                         }
                         answer(message);
                     });
    return true;
}

// Three methods parse their own arguments; GetScriptingDefinition answers at once; two share
// `done`. Because handleMessage passed only names from the table, the final fallthrough can only
// be GetAwakeStatus.
void AutomationBusFacade::answer(const QDBusMessage& message) {
    const QString member = message.member();
    const Replier replier(m_self, *m_bus, message);
    if (member == QLatin1String("StartKeepingAwake"))
        return startKeepingAwake(message);
    if (member == QLatin1String("SetClosedLidMode"))
        return setClosedLidMode(message);
    if (member == QLatin1String("Script"))
        return script(message);
    if (member == QLatin1String("GetScriptingDefinition"))
        return replier.reply({QString::fromStdString(ScriptingDefinition::text())});
    // Used by the methods that reply with no values: an error becomes the Failed reply, and
    // success an empty reply.
    auto done = [replier](std::exception_ptr error) {
        if (error)
            return replier.fail(error);
        replier.reply();
    };
    if (member == QLatin1String("StopKeepingAwake"))
        return m_service.stop(done);
    if (member == QLatin1String("SetKeepAwakeControl"))
        return m_service.setAwakeFromControl(message.arguments().at(0).toBool(), done);
    m_service.status([replier](std::optional<std::string> text, std::exception_ptr error) {
        if (error)
            return replier.fail(error);
        replier.reply({QString::fromStdString(*text)});
    });
}

// All options are checked before the service is called, so one bad option rejects the whole call.
void AutomationBusFacade::startKeepingAwake(const QDBusMessage& message) {
    const Replier replier(m_self, *m_bus, message);
    const auto options = qdbus_cast<QVariantMap>(message.arguments().at(0));
    std::optional<std::string> phrase;
    std::optional<double> minutes;
    // The display may sleep unless the caller says otherwise, whatever the settings say.
    bool allowDisplaySleep = true;
    // For example, {"minutes": "ten"} or an unknown key such as "hours" fails here; a map cannot
    // hold the same key twice.
    for (auto option = options.begin(); option != options.end(); ++option) {
        const QVariant& value = option.value();
        bool valid = false;
        if (option.key() == QLatin1String("minutes")) {
            minutes = numberFrom(value);
            valid = minutes.has_value();
        } else if (option.key() == QLatin1String("durationPhrase") && value.metaType().id() == QMetaType::QString) {
            phrase = value.toString().toStdString();
            valid = true;
        } else if (option.key() == QLatin1String("allowDisplaySleep") && value.metaType().id() == QMetaType::Bool) {
            allowDisplaySleep = value.toBool();
            valid = true;
        }
        if (!valid) {
            // This reply goes straight out without the Replier, because it is sent during the
            // call, while the facade is certainly alive.
            m_bus->send(message.createErrorReply(invalidArgs, QString::fromLatin1(invalidOptions)));
            return;
        }
    }
    // The service takes the opposite sense: an absent allowDisplaySleep stays true, so false is
    // passed.
    m_service.start(phrase, minutes, !allowDisplaySleep, [replier](std::optional<UUID> id, std::exception_ptr error) {
        if (error)
            return replier.fail(error);
        replier.reply({QString::fromStdString(id->string())});
    });
}

void AutomationBusFacade::setClosedLidMode(const QDBusMessage& message) {
    const Replier replier(m_self, *m_bus, message);
    // The hold id arrives as text; a string that does not parse is answered with the Failed error,
    // not InvalidArgs.
    const auto id = UUID::parse(message.arguments().at(0).toString().toStdString());
    if (!id) {
        replier.fail(std::make_exception_ptr(std::runtime_error(notAUUID)));
        return;
    }
    // The service gets the parsed id and the requested on or off state.
    m_service.setClosedLid(*id, message.arguments().at(1).toBool(), [replier](std::exception_ptr error) {
        if (error)
            return replier.fail(error);
        replier.reply();
    });
}

void AutomationBusFacade::script(const QDBusMessage& message) {
    const Replier replier(m_self, *m_bus, message);
    // The signature was already checked as "uuv": event class, event ID, then the options variant.
    const auto arguments = message.arguments();
    const ScriptDescriptor options = descriptorFrom(arguments.at(2));
    // The command is told whether it runs on the application's thread.
    const bool onApplicationThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    OculantScriptCommand::perform(m_service, onApplicationThread, arguments.at(0).toUInt(), arguments.at(1).toUInt(),
                                  &options, [replier](const OculantScriptCommand::Reply& reply) {
                                      // An empty list stands for no value; a Boolean or integer
                                      // replaces it, and an integer is widened to 64 bits.
                                      QVariant value = QVariant::fromValue(QVariantList{});
                                      if (reply.value.kind == ScriptValue::Kind::boolean)
                                          value = QVariant(reply.value.boolean);
                                      else if (reply.value.kind == ScriptValue::Kind::integer)
                                          value = QVariant(static_cast<qlonglong>(reply.value.integer));
                                      // The value is wrapped in a QDBusVariant so it is sent as
                                      // "v", matching the declared out argument.
                                      replier.reply({reply.errorNumber, QString::fromStdString(reply.errorString),
                                                     QVariant::fromValue(QDBusVariant(value))});
                                  });
}

// Depth counts nested variants and containers; for example, at depth 9 the value becomes the
// unknown descriptor without being looked at.
ScriptDescriptor AutomationBusFacade::descriptorFrom(const QVariant& value, int depth) {
    ScriptDescriptor unknown;
    unknown.type = fourCharCode("null");
    if (depth > deepestNesting)
        return unknown;
    // A wrapped variant is unwrapped with depth + 1, so deeply nested variants also hit the limit.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return descriptorFrom(value.value<QDBusVariant>().variant(), depth + 1);
    switch (value.metaType().id()) {
    case QMetaType::Bool: return ScriptDescriptor::makeBoolean(value.toBool());
    // Each integer type keeps its width and sign in the descriptor; types not listed here, such as
    // unsigned 16- or 64-bit, end up unknown.
    case QMetaType::Short: return ScriptDescriptor::makeInteger(value.toInt(), ScriptDescriptor::typeSInt16);
    case QMetaType::Int: return ScriptDescriptor::makeInteger(value.toInt(), ScriptDescriptor::typeSInt32);
    case QMetaType::LongLong: return ScriptDescriptor::makeInteger(value.toLongLong(), ScriptDescriptor::typeSInt64);
    case QMetaType::UInt: return ScriptDescriptor::makeInteger(value.toUInt(), ScriptDescriptor::typeUInt32);
    case QMetaType::Double: return ScriptDescriptor::makeReal(value.toDouble());
    case QMetaType::QString: return ScriptDescriptor::makeText(value.toString().toStdString());
    // Qt demarshals an "as" into a QStringList, so it becomes a list of text items here.
    case QMetaType::QStringList: {
        std::vector<ScriptDescriptor> items;
        for (const auto& item : value.toStringList())
            items.push_back(ScriptDescriptor::makeText(item.toStdString()));
        return ScriptDescriptor::makeList(std::move(items));
    }
    default: break;
    }
    // What remains is handled only as a raw D-Bus container; anything else is unknown.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return unknown;
    const auto argument = value.value<QDBusArgument>();
    // Each element is read as a variant and converted with depth + 1, so mixed-type arrays give
    // mixed lists.
    if (argument.currentType() == QDBusArgument::ArrayType) {
        std::vector<ScriptDescriptor> items;
        argument.beginArray();
        while (!argument.atEnd())
            items.push_back(descriptorFrom(argument.asVariant(), depth + 1));
        argument.endArray();
        return ScriptDescriptor::makeList(std::move(items));
    }
    // A record needs every key to be a four-character string; one bad key makes the whole map
    // unknown.
    if (argument.currentType() == QDBusArgument::MapType) {
        std::vector<std::pair<std::uint32_t, ScriptDescriptor>> fields;
        bool keyed = true;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            const QVariant key = argument.asVariant();
            const QVariant item = argument.asVariant();
            argument.endMapEntry();
            const QByteArray code = key.toString().toUtf8();
            if (key.metaType().id() != QMetaType::QString || code.size() != 4) {
                keyed = false;
                // The loop keeps reading after a bad key so the map is consumed to its end before
                // endMap.
                continue;
            }
            std::uint32_t keyword = 0;
            for (const char c : code)
                keyword = (keyword << 8) | static_cast<unsigned char>(c);
            fields.emplace_back(keyword, descriptorFrom(item, depth + 1));
        }
        argument.endMap();
        return keyed ? ScriptDescriptor::makeRecord(std::move(fields)) : unknown;
    }
    // Structures and other container kinds are not part of the model and become unknown.
    return unknown;
}

} // namespace oculant
