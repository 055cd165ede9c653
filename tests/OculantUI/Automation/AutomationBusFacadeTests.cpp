/*
 * Drives the automation service through its D-Bus facade on a private bus, as a separate client
 * would. Each test builds a fixture that starts the model on virtual time, binds the service and
 * offers the facade, then sends method calls while pumping the Qt event loop and the model's
 * executor until a reply arrives. The tests cover the shortcut actions, the scripting suite's
 * coded commands and results, the refusal of other users and of a taken name, the introspection
 * annotations, and whether the shipped scripting definition matches the dispatch table command for
 * command.
 */
#include "OculantModel/Automation/AutomationService.h"
#include "OculantModel/Automation/ScriptOperation.h"
#include "OculantModel/Automation/ScriptingDefinition.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantUI/Automation/AutomationBusFacade.h"
#include "support/AppModelFixture.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The model on virtual time, its automation service offered on a private bus, and a client
// connection of its own to that bus.
struct BusFixture : ModelFixture {
    // Declared first, so it exists before the client initializer that uses its address runs.
    PrivateBus bus;
    std::shared_ptr<AppModel> model;
    // Built from the executor, clock and user of ModelFixture, which as a base is initialised
    // before any member here.
    AutomationService service{executor, clock, user};
    // Optional so it can be created only after the model is bound, and destroyed explicitly before
    // the client disconnects.
    std::optional<AutomationBusFacade> facade;
    QDBusConnection client;

    // servedUser is the one user the facade serves; the default is the current user, and a test
    // passes another uid to see calls refused.
    explicit BusFixture(uid_t servedUser = ::getuid())
        : client((waitUntilAccepting(bus.address()),
                  QDBusConnection::connectToBus(QString::fromStdString(bus.address()), clientName()))) {
        // This saved setting keeps the display awake, so a start that still lets the display sleep
        // shows that the action's default does not come from it.
        AppSettings settings;
        settings.allowDisplaySleep = false;
        saveSettings(settings);
        model = make();
        model->begin();
        // Running the executor after begin lets any work begin queued finish before the service is
        // bound.
        executor.runPending();
        service.bind(model);
        facade.emplace(service, bus.address(), servedUser);
    }
    ~BusFixture() {
        // Qt hands back an existing connection for a name already in use, so the named client is
        // removed to let the next fixture connect afresh.
        facade.reset();
        QDBusConnection::disconnectFromBus(clientName());
    }

    static QString clientName() { return QStringLiteral("automation-test-client"); }

    // The daemon's socket exists a moment before it accepts connections.
    static void waitUntilAccepting(const std::string& address) {
        // A separate name, so probing never touches the client connection; each probe is
        // disconnected at once.
        const QString probe = QStringLiteral("automation-test-probe");
        waitFor([&] {
            const bool connected = QDBusConnection::connectToBus(QString::fromStdString(address), probe).isConnected();
            QDBusConnection::disconnectFromBus(probe);
            return connected;
        }, 20);
    }

    // One call to the facade, answered while the event loop and the model's executor run.
    QDBusMessage call(const QString& method, const QVariantList& arguments = {},
                      const QString& interface = QString::fromLatin1(AutomationBusFacade::interfaceName)) {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(AutomationBusFacade::serviceName),
                                                              QString::fromLatin1(AutomationBusFacade::objectPath),
                                                              interface, method);
        message.setArguments(arguments);
        // Asynchronous because the facade answers in this same process, and a blocking wait would
        // stop the loop it answers through; both the call and the loop give up after 30 seconds.
        const QDBusPendingCall pending = client.asyncCall(message, 30000);
        QElapsedTimer elapsed;
        elapsed.start();
        while (!pending.isFinished() && elapsed.elapsed() < 30000) {
            // The reply needs the Qt event loop to turn, and model work queued meanwhile waits on
            // the manual executor, so both are turned in 5 millisecond slices until the reply is
            // in.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            executor.runPending();
        }
        EXPECT_TRUE(pending.isFinished()) << method.toStdString();
        return pending.reply();
    }

    // Wraps the value as a D-Bus variant, so it is sent with type v.
    static QVariant variant(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }

    // Script's answer as (number, string, value).
    std::tuple<int, std::string, QVariant> script(const char (&code)[5], const QVariant& options) {
        // Sends the scripting event class, the command's four-character code and the options as a
        // variant.
        const auto reply = call(QStringLiteral("Script"), {scriptEventClass, fourCharCode(code), variant(options)});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (reply.arguments().size() != 3)
            return {0, "no reply", {}};
        // The third argument is itself a variant, so its inner value is unwrapped; the first two
        // are the number and the message.
        QVariant value = reply.arguments()[2].value<QDBusVariant>().variant();
        // A list arrives unread.
        if (value.metaType() == QMetaType::fromType<QDBusArgument>())
            value = QVariant::fromValue(qdbus_cast<QVariantList>(value.value<QDBusArgument>()));
        return {reply.arguments()[0].toInt(), reply.arguments()[1].toString().toStdString(), value};
    }

    const Hold& onlyHold() const { return model->engine().holds().at(0); }
};

// Joins a reply's error name and message, so an expected error compares as one string; a
// successful reply gives just the separator.
std::string error(const QDBusMessage& reply) {
    return reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
}

const std::string failed = "com.tarnquill.oculant.Error.Failed: ";
const std::string invalidArgs = "org.freedesktop.DBus.Error.InvalidArgs: ";

// Builds a record whose usrf entry is a flat list of alternating field names and values.
QVariantMap userFields(const QVariantList& items) {
    return {{QStringLiteral("usrf"), QVariant(items)}};
}

} // namespace

TEST(AutomationBusFacade, StartKeepingAwakeChecksItsOptionsAndLetsTheDisplaySleepUnlessTold) {
    struct Case {
        const char* name;
        QVariantMap options;
        std::string error = "";
        std::optional<double> seconds = std::nullopt;
        bool displayAwake = false;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Minutes, whole or fractional, are multiplied by 60 into the expiry: 30.0 gives 1800 s and 45
    // gives 2700 s, and the phrase 1h gives 3600 s. Both at once, or NaN minutes, fail in the
    // service, while minutes as text or an unknown key are refused as invalid arguments.
    const Case cases[] = {
        {"nothing: indefinite, display may sleep", {}, "", std::nullopt},
        {"minutes", {{"minutes", 30.0}}, "", 1800},
        {"integer minutes", {{"minutes", 45}}, "", 2700},
        {"phrase, display kept awake", {{"durationPhrase", "1h"}, {"allowDisplaySleep", false}}, "", 3600, true},
        {"both", {{"minutes", 30.0}, {"durationPhrase", "1h"}}, failed + "Choose a duration phrase or minutes, not both."},
        {"not a number", {{"minutes", nan}}, failed + std::string(AutomationService::minutesRangeText)},
        {"minutes as text", {{"minutes", "30"}}, invalidArgs + "Unknown or invalid option. Use minutes, durationPhrase and allowDisplaySleep."},
        {"unknown option", {{"label", "x"}}, invalidArgs + "Unknown or invalid option. Use minutes, durationPhrase and allowDisplaySleep."},
    };
    // One fixture serves every case; each successful case stops its hold so the next starts from
    // none.
    BusFixture f;
    ASSERT_TRUE(f.facade->offered());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = f.call(QStringLiteral("StartKeepingAwake"), {c.options});
        if (!c.error.empty()) {
            EXPECT_EQ(error(reply), c.error);
            EXPECT_TRUE(f.model->engine().holds().empty());
            continue;
        }
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << error(reply);
        const Hold& hold = f.onlyHold();
        EXPECT_EQ(reply.arguments().value(0).toString().toStdString(), hold.id.string());
        EXPECT_EQ(hold.source, HoldSource::shortcut);
        EXPECT_EQ(hold.displayAwake, c.displayAwake);
        // The virtual clock does not move during a call, so the expiry is exactly now plus the
        // seconds; no seconds means no expiry.
        EXPECT_EQ(hold.expiry, c.seconds ? std::optional<Date>(f.clock.now().adding(*c.seconds)) : std::nullopt);
        f.model->holds().stop(hold.id);
    }
}

TEST(AutomationBusFacade, AnswersTheShortcutsActions) {
    BusFixture f;
    // A fresh model reports all four status lines before any hold exists.
    auto reply = f.call(QStringLiteral("GetAwakeStatus"));
    EXPECT_EQ(reply.arguments().value(0).toString().toStdString(),
              "Sleeping normally\nAutomation: running\nClosed-lid requested: no\nClosed-lid permission state: unknown");

    reply = f.call(QStringLiteral("StartKeepingAwake"), {QVariantMap{}});
    const QString id = reply.arguments().value(0).toString();
    // Clears the permission look the start itself made, so the next check sees only what the bad
    // ID call does.
    f.closedLidPermission->calls.clear(); // the start's own look
    reply = f.call(QStringLiteral("SetClosedLidMode"), {QStringLiteral("abc"), true});
    // An ID that is not a UUID fails in the facade before the model is reached.
    EXPECT_EQ(error(reply), failed + "Hold ID must be a UUID returned by Oculant.");
    EXPECT_TRUE(f.closedLidPermission->calls.empty()); // the model was not reached
    EXPECT_TRUE(f.closedLid->calls.empty());

    f.closedLidPermission->permission = ClosedLidPermissionState::ready;
    reply = f.call(QStringLiteral("SetClosedLidMode"), {id, true});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << error(reply);
    EXPECT_TRUE(f.onlyHold().wantsClosedLid());

    // Turning the control off removes every hold and pauses automation, so turning it on again is
    // refused until resumeAutomation.
    reply = f.call(QStringLiteral("SetKeepAwakeControl"), {false});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << error(reply);
    EXPECT_TRUE(f.model->engine().holds().empty());
    reply = f.call(QStringLiteral("SetKeepAwakeControl"), {true});
    EXPECT_EQ(error(reply), failed + "Automation is paused. Choose Resume automation in Oculant.");

    f.model->holds().resumeAutomation();
    reply = f.call(QStringLiteral("SetKeepAwakeControl"), {true});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << error(reply);
    EXPECT_EQ(f.onlyHold().label, "Control Center");
    // Stopping through the bus also leaves automation paused.
    reply = f.call(QStringLiteral("StopKeepingAwake"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << error(reply);
    EXPECT_TRUE(f.model->engine().automationPaused());

    // A single argument where (sb) is expected is rejected by the facade's argument check.
    reply = f.call(QStringLiteral("SetClosedLidMode"), {id});
    EXPECT_EQ(error(reply), invalidArgs + "Expected arguments (sb).");
}

TEST(AutomationBusFacade, AnswersTheScriptingSuite) {
    BusFixture f;
    using Answer = std::tuple<int, std::string, QVariant>;
    const QVariant none = QVariant::fromValue(QVariantList{});

    // Duration 90 with interval 60 is 90 × 60 = 5400 seconds; the capitalised Interval key is
    // still accepted.
    auto answer = f.script("cmOn", userFields({QStringLiteral("duration"), 90, QStringLiteral("Interval"), 60}));
    EXPECT_EQ(std::get<0>(answer), 0) << std::get<1>(answer);
    EXPECT_EQ(std::get<2>(answer).toList(), QVariantList{});
    EXPECT_EQ(f.onlyHold().source, HoldSource::appleScript);
    EXPECT_EQ(f.onlyHold().expiry, f.clock.now().adding(5400));

    // The clock has not moved, so the remaining time is the full 5400, sent as a 64-bit integer.
    EXPECT_EQ(f.script("STRm", QVariantMap{}), (Answer{0, "", QVariant(qlonglong(5400))}));
    EXPECT_EQ(f.script("cAct", QVariantMap{}), (Answer{0, "", QVariant(true)}));
    // cNop is not in the dispatch table and gets -1700; malformed options get the same number with
    // a message and an empty list.
    EXPECT_EQ(std::get<0>(f.script("cNop", QVariantMap{})), -1700);
    EXPECT_EQ(f.script("cmOn", QVariantList{}),
              (Answer{-1700, "Options must be a record of duration, interval and displaySleepAllowed.", none}));
    EXPECT_EQ(f.script("cmOn", userFields({QStringLiteral("duration"), 1.5, QStringLiteral("interval"), 60})),
              (Answer{-1700, "Provide an integer duration and its interval together.", none}));
    EXPECT_EQ(f.script("cmOn", userFields({QStringLiteral("displaySleepAllowed"), QStringLiteral("yes")})),
              (Answer{-1700, "displaySleepAllowed must be true or false.", none}));
    // CLMK answers -10000 while the permission state is unknown. None of the failed commands added
    // a hold, so the first one remains alone.
    EXPECT_EQ(f.script("CLMK", QVariantMap{}), (Answer{-10000, "Closed-lid permission state is unknown.", none}));
    EXPECT_EQ(f.model->engine().holds().size(), 1u);
}

TEST(AutomationBusFacade, OtherUsersAreRefusedAndATakenNameIsLeftAlone) {
    // Offered on the bus but serving only another uid, so this client's call is denied and no hold
    // starts.
    BusFixture f(::getuid() + 1);
    ASSERT_TRUE(f.facade->offered());
    const auto reply = f.call(QStringLiteral("StartKeepingAwake"), {QVariantMap{}});
    EXPECT_EQ(reply.errorName().toStdString(), "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_TRUE(f.model->engine().holds().empty());

    // The first facade holds the service name, so a second one on the same bus is not offered;
    // without a bus address nothing is offered at all.
    AutomationBusFacade second(f.service, f.bus.address());
    EXPECT_FALSE(second.offered());
    AutomationBusFacade withoutBus(f.service, std::nullopt);
    EXPECT_FALSE(withoutBus.offered());
}

namespace {

// The annotations of the automation interface's introspection data: "method/argument name" (or
// "method" for the method's own) and annotation name, to value.
std::map<std::pair<std::string, std::string>, std::string> annotations(const QString& xml) {
    std::map<std::pair<std::string, std::string>, std::string> found;
    QXmlStreamReader reader(xml);
    // Set at each interface start, so only annotations inside the automation interface are
    // collected.
    bool inInterface = false;
    QString method;
    // Cleared when its arg element ends, so annotations after the arguments are keyed by the
    // method name alone.
    QString argument;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto name = reader.name();
        const auto attributes = reader.attributes();
        if (reader.isStartElement()) {
            if (name == QLatin1String("interface"))
                inInterface = attributes.value("name") == QLatin1String(AutomationBusFacade::interfaceName);
            else if (name == QLatin1String("method"))
                method = attributes.value("name").toString();
            else if (name == QLatin1String("arg"))
                argument = attributes.value("name").toString();
            else if (name == QLatin1String("annotation") && inInterface)
                found[{(argument.isEmpty() ? method : method + "/" + argument).toStdString(),
                       attributes.value("name").toString().toStdString()}] = attributes.value("value").toString().toStdString();
        } else if (reader.isEndElement()) {
            if (name == QLatin1String("arg"))
                argument.clear();
            else if (name == QLatin1String("method"))
                method.clear();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return found;
}

// Resolved from the bundle's executable directory: its parent's Resources folder holds the shipped
// definition file.
const std::filesystem::path scriptingDefinitionFile =
    std::filesystem::path(OCULANT_TEST_BUNDLE_MACOS).parent_path() / "Resources" / ScriptingDefinition::fileName;

} // namespace

TEST(AutomationBusFacade, IntrospectionCarriesTheActionsTitlesSummariesDescriptionsAndDefaults) {
    const std::string intent = "com.tarnquill.oculant.Intent.";
    // The maps must match exactly, so an extra or missing annotation fails as surely as a wrong
    // text.
    const std::map<std::pair<std::string, std::string>, std::string> expected = {
        {{"StartKeepingAwake", intent + "Title"}, "Start keeping awake"},
        {{"StartKeepingAwake", intent + "Summary"}, "Keep the Mac awake"},
        {{"StartKeepingAwake", intent + "Summary.Parameters"}, "minutes,durationPhrase,allowDisplaySleep"},
        {{"StartKeepingAwake/options", intent + "Option.minutes.Title"}, "Duration in minutes"},
        {{"StartKeepingAwake/options", intent + "Option.minutes.Description"}, "Leave empty to keep awake indefinitely."},
        {{"StartKeepingAwake/options", intent + "Option.durationPhrase.Title"}, "Duration phrase"},
        {{"StartKeepingAwake/options", intent + "Option.durationPhrase.Description"},
         "For example 2h30 or until 5pm. Choose either this or minutes."},
        {{"StartKeepingAwake/options", intent + "Option.allowDisplaySleep.Title"}, "Allow display sleep"},
        {{"StartKeepingAwake/options", intent + "Option.allowDisplaySleep.Default"}, "true"},
        {{"StopKeepingAwake", intent + "Title"}, "Stop keeping awake"},
        {{"GetAwakeStatus", intent + "Title"}, "Get awake status"},
        {{"SetClosedLidMode", intent + "Title"}, "Set closed-lid mode"},
        {{"SetClosedLidMode", intent + "Summary"}, "Set closed-lid for ${holdID}"},
        {{"SetClosedLidMode", intent + "Summary.Parameters"}, "enabled"},
        {{"SetClosedLidMode/holdID", intent + "Title"}, "Hold ID"},
        {{"SetClosedLidMode/holdID", intent + "Description"}, "Use the ID returned by Start keeping awake."},
        {{"SetClosedLidMode/enabled", intent + "Title"}, "Enable closed-lid"},
        {{"SetClosedLidMode/enabled", intent + "Default"}, "true"},
        {{"SetKeepAwakeControl", intent + "Title"}, "Set Keep Awake control"},
        {{"SetKeepAwakeControl/on", intent + "Title"}, "Keep awake"},
    };
    BusFixture f;
    const auto reply = f.call(QStringLiteral("Introspect"), {}, QStringLiteral("org.freedesktop.DBus.Introspectable"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << error(reply);
    const QString xml = reply.arguments().value(0).toString();
    // Every text where it belongs, and none that the actions do not have.
    EXPECT_EQ(annotations(xml), expected) << xml.toStdString();
    // GetScriptingDefinition is exposed but has no entries in the expected map, so it carries no
    // annotations.
    EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"GetScriptingDefinition\">"))) << xml.toStdString();
}

TEST(AutomationBusFacade, TheShippedScriptingDefinitionDeclaresEveryCommandOfTheDispatchTable) {
    // The commands' event codes and results as scripts know them.
    struct Declared {
        const char* code;
        const char* result; // empty: none
    };
    // One row per command in dispatch-table order; the size check keeps the two tables the same
    // length.
    const Declared declared[] = {
        {"cAct", "boolean"}, {"cmOn", ""},        {"cOff", ""},        {"STRm", "integer"}, {"DSOK", "boolean"},
        {"AWDS", ""},        {"PTDS", ""},        {"CLMK", "boolean"}, {"ECLM", ""},        {"DCLM", ""},
        {"SisT", "boolean"}, {"TrEn", "boolean"}, {"EnTr", ""},        {"DsTr", ""},
    };
    ASSERT_EQ(std::size(declared), scriptCommands.size());

    struct Parameter {
        std::string name, code, type, optional, description;
    };
    struct Command {
        std::string name, code, description, cocoaClass, result;
        std::optional<Parameter> parameter;
    };
    const QString text = QString::fromStdString(readFile(scriptingDefinitionFile));
    QXmlStreamReader reader(text);
    std::vector<Command> commands;
    std::string suite, valueType, valueTypeClass;
    // While true, a cocoa element names the value type's class; otherwise it belongs to the last
    // command read.
    bool inValueType = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == QLatin1String("value-type"))
            inValueType = false;
        if (!reader.isStartElement())
            continue;
        const auto attribute = [&](const char* name) { return reader.attributes().value(name).toString().toStdString(); };
        const auto name = reader.name();
        if (name == QLatin1String("suite")) {
            // Attributes are joined with | so one comparison checks name, code and description
            // together.
            suite = attribute("name") + "|" + attribute("code") + "|" + attribute("description");
        } else if (name == QLatin1String("value-type")) {
            valueType = attribute("name") + "|" + attribute("code");
            inValueType = true;
        } else if (name == QLatin1String("command")) {
            commands.push_back({attribute("name"), attribute("code"), attribute("description"), "", "", {}});
        } else if (name == QLatin1String("cocoa")) {
            (inValueType ? valueTypeClass : commands.back().cocoaClass) = attribute("class");
        } else if (name == QLatin1String("parameter")) {
            commands.back().parameter = Parameter{attribute("name"), attribute("code"), attribute("type"),
                                                  attribute("optional"), attribute("description")};
        } else if (name == QLatin1String("result")) {
            commands.back().result = attribute("type");
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();

    EXPECT_EQ(suite, std::string(ScriptSuite::name) + "|ocln|" + std::string(ScriptSuite::description));
    EXPECT_EQ(valueType, std::string(ScriptSuite::optionsTypeName) + "|" + std::string(ScriptSuite::optionsTypeCode));
    EXPECT_EQ(valueTypeClass, "OculantScriptOptionsRecord");
    // Every row of the table the commands are dispatched by, in its order, and nothing else.
    ASSERT_EQ(commands.size(), scriptCommands.size());
    for (std::size_t index = 0; index < commands.size(); ++index) {
        const auto& row = scriptCommands[index];
        const auto& command = commands[index];
        SCOPED_TRACE(command.name);
        // The declared code is the suite code followed by the row's four characters.
        EXPECT_EQ(command.code, std::string("ocln") + declared[index].code);
        EXPECT_EQ(command.code.substr(4), std::string(row.code));
        // Packs the four characters into a 32-bit code with the first character in the highest
        // byte, the form the dispatcher receives.
        std::uint32_t eventCode = 0;
        for (const char c : std::string_view(declared[index].code))
            eventCode = (eventCode << 8) | static_cast<unsigned char>(c);
        EXPECT_EQ(scriptOperationFrom(eventCode), row.operation); // the dispatcher matches it to this row
        EXPECT_EQ(command.name, std::string(row.name));
        EXPECT_EQ(command.description, std::string(row.description));
        EXPECT_EQ(command.cocoaClass, "OculantScriptCommand");
        EXPECT_EQ(command.result, declared[index].result);
        // A command has a parameter exactly when its row names one, and that parameter is then the
        // optional options record.
        EXPECT_EQ(command.parameter.has_value(), row.parameter != nullptr);
        if (row.parameter && command.parameter) {
            EXPECT_EQ(command.parameter->name, std::string(row.parameter->name));
            EXPECT_EQ(command.parameter->code, "optn");
            EXPECT_EQ(command.parameter->type, std::string(ScriptSuite::optionsTypeName));
            EXPECT_EQ(command.parameter->optional, "yes");
            EXPECT_EQ(command.parameter->description, std::string(row.parameter->description));
        }
    }
    // Only the start command takes the options record.
    EXPECT_TRUE(commands[1].parameter.has_value());
}

TEST(AutomationBusFacade, AnswersTheScriptingDefinitionTheBundleShips) {
    BusFixture f;
    const auto reply = f.call(QStringLiteral("GetScriptingDefinition"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << error(reply);
    // The reply must be the file's text byte for byte; an argument where none is expected is
    // refused as invalid.
    EXPECT_EQ(reply.arguments().value(0).toString().toStdString(), readFile(scriptingDefinitionFile));
    EXPECT_EQ(error(f.call(QStringLiteral("GetScriptingDefinition"), {true})), invalidArgs + "Expected arguments ().");
}
