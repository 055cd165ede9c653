/*
 * Tests the scripting path from a raw Apple event to a reply. ScriptStartOptions::parse turns an
 * optional options descriptor into a duration in seconds and flags, or throws InputError carrying
 * the exact text shown to the user. eventID and scriptOperationFrom map each ScriptOperation to
 * its four-character code and back. OculantScriptCommand::perform checks the thread, the event
 * class and the code, and parses options only for the start command. It then hands the work to an
 * AutomationService bound to a model, and its callback receives a single Reply. Tests run the
 * fixture's executor so that queued work and timers finish before replies are checked.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantModel/Automation/AutomationService.h"
#include "OculantModel/Automation/OculantScriptCommand.h"
#include "OculantModel/Automation/ScriptDescriptor.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace oculant;
using namespace oculant::test;

namespace {

using D = ScriptDescriptor;

// Thin wrappers over the descriptor factories, so that each case row reads as the values a script
// would send.
D text(const char* value) { return D::makeText(value); }
// The default typeSInt32 means a case names the integer type only when it checks that other
// widths, such as 16-bit, unsigned 32-bit or 64-bit, are accepted too.
D integer(std::int64_t value, std::uint32_t type = D::typeSInt32) { return D::makeInteger(value, type); }
D real(double value) { return D::makeReal(value); }
// A record of user-defined fields, as a script's {duration:90, interval:minutes} arrives.
D userFields(std::vector<D> items) { return D::makeRecord({{D::keyUserFields, D::makeList(std::move(items))}}); }

} // namespace

// Each row either expects parsed options or the exact refusal text, and the refusal text shows
// which check caught the row. An absent descriptor stands for a start command sent with no options
// at all.
TEST(ScriptStartOptions, ParsesTheStartCommandsOptionsRecord) {
    struct Case {
        const char* name;
        std::optional<D> descriptor;
        std::optional<ScriptStartOptions> options; // absent: refused with `failure`
        std::string failure;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // With no options or an empty record, parse must give the same value as defaults().
    const auto defaults = ScriptStartOptions::defaults();
    // Parsing duration:0, interval:0 gives no duration at all, as the range message offers. The
    // options for that case are spelled out here.
    const ScriptStartOptions indefinite{std::nullopt, false, std::nullopt};
    const std::string notARecord = "Options must be a record of duration, interval and displaySleepAllowed.";
    const std::string invalid = "Invalid options record.";
    const std::string unknown = "Unknown or repeated option. Use duration, interval and displaySleepAllowed.";
    const std::string together = "Provide an integer duration and its interval together.";
    const std::string nonnegative = "Duration and interval must be finite and nonnegative.";
    const std::string range = "Duration must be positive and no more than ten years, or use duration:0, interval:0.";
    // Accepted rows come first, then refusals. The accepted durations are the product of duration
    // and interval: 90 × 60 = 5400 and 2 × 3600 = 7200. The ten-year limit is 5,259,600 × 60 =
    // 315,576,000 seconds, so one more minute (5,259,601) is refused. Labels match in any letter
    // case, which is also why "duration" and "Duration" count as repeated.
    const Case cases[] = {
        {"no options", std::nullopt, defaults, ""},
        {"empty record", D::makeRecord({}), defaults, ""},
        {"90 minutes", userFields({text("duration"), integer(90), text("interval"), integer(60)}),
         ScriptStartOptions{5400, false, std::nullopt}, ""},
        {"real interval, any letter case, display",
         userFields({text("Interval"), real(3600), text("DURATION"), integer(2, D::typeSInt16),
                     text("DisplaySleepAllowed"), D::makeBoolean(false)}),
         ScriptStartOptions{7200, false, false}, ""},
        {"true descriptor", userFields({text("displaysleepallowed"), D{.type = D::typeTrue}}),
         ScriptStartOptions{std::nullopt, true, true}, ""},
        {"zero and zero", userFields({text("duration"), integer(0), text("interval"), integer(0)}), indefinite, ""},
        {"ten years", userFields({text("duration"), integer(5'259'600, D::typeUInt32), text("interval"), integer(60)}),
         ScriptStartOptions{315'576'000, false, std::nullopt}, ""},
        {"a list", D::makeList({}), std::nullopt, notARecord},
        {"another keyword", D::makeRecord({{fourCharCode("optn"), D::makeList({})}}), std::nullopt, notARecord},
        {"two items", D::makeRecord({{D::keyUserFields, D::makeList({})}, {D::keyUserFields, D::makeList({})}}),
         std::nullopt, notARecord},
        {"odd list", userFields({text("duration")}), std::nullopt, invalid},
        {"four labels",
         userFields({text("duration"), integer(1), text("interval"), integer(60), text("displaySleepAllowed"),
                     D::makeBoolean(true), text("extra"), integer(1)}),
         std::nullopt, invalid},
        {"user fields not a list", D::makeRecord({{D::keyUserFields, text("duration")}}), std::nullopt, invalid},
        {"repeated", userFields({text("duration"), integer(1), text("Duration"), integer(2)}), std::nullopt, unknown},
        {"unknown label", userFields({text("minutes"), integer(1)}), std::nullopt, unknown},
        {"label not text", userFields({integer(1), integer(1)}), std::nullopt, unknown},
        {"display as text", userFields({text("displaySleepAllowed"), text("yes")}), std::nullopt,
         "displaySleepAllowed must be true or false."},
        {"only an interval", userFields({text("interval"), integer(60)}), std::nullopt, together},
        {"real duration", userFields({text("duration"), real(1.5), text("interval"), integer(3600)}), std::nullopt,
         together},
        {"interval as text", userFields({text("duration"), integer(1), text("interval"), text("minutes")}),
         std::nullopt, "interval must be a number, such as minutes or hours."},
        {"negative", userFields({text("duration"), integer(-1), text("interval"), integer(60)}), std::nullopt,
         nonnegative},
        {"NaN interval", userFields({text("duration"), integer(1), text("interval"), real(nan)}), std::nullopt,
         nonnegative},
        {"infinite interval", userFields({text("duration"), integer(1), text("interval"), real(infinity)}),
         std::nullopt, nonnegative},
        {"zero with an interval", userFields({text("duration"), integer(0), text("interval"), integer(60)}),
         std::nullopt, range},
        {"over ten years", userFields({text("duration"), integer(5'259'601), text("interval"), integer(60)}),
         std::nullopt, range},
        {"product overflows",
         userFields({text("duration"), integer(std::numeric_limits<std::int64_t>::max(), D::typeSInt64), text("interval"),
                     real(std::numeric_limits<double>::max())}),
         std::nullopt, range},
    };
    // Each case runs on its own, and the trace names the row on failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // A row without a descriptor passes nullptr, as perform does when the event carries no
            // options.
            const auto options = ScriptStartOptions::parse(c.descriptor ? &*c.descriptor : nullptr);
            // Reached only when parse returned. A row that expects a refusal fails here with
            // "accepted".
            ASSERT_TRUE(c.options) << "accepted";
            EXPECT_EQ(options, *c.options);
        } catch (const InputError& error) {
            // A throw is right only for a refusal row. For an accepted row, the message prints the
            // text that was thrown.
            EXPECT_FALSE(c.options) << error.text();
            EXPECT_EQ(error.text(), c.failure);
        }
    }
}

TEST(ScriptOperation, EventCodesAreTheCommandsFourCharacters) {
    EXPECT_EQ(eventID(ScriptOperation::isActive), 0x63416374u); // 'cAct'
    EXPECT_EQ(eventID(ScriptOperation::disableTriggers), fourCharCode("DsTr"));
    // Every operation must survive the round trip to its event code and back. A failure prints the
    // operation's raw value.
    for (const auto operation : allScriptOperations)
        EXPECT_EQ(scriptOperationFrom(eventID(operation)), operation) << rawValue(operation);
    // All commands share one event class, which perform checks before the code.
    EXPECT_EQ(scriptEventClass, fourCharCode("ocln"));
}

// Each row gets a fresh model and service, so a hold left by one row cannot change the next. The
// hold count shows whether the command reached the engine. Every refused row expects zero holds,
// so the thread, class and option checks all refuse before anything changes.
TEST(OculantScriptCommand, DispatchesByEventClassAndCodeAndRefusesBeforeSuspending) {
    struct Case {
        const char* name;
        bool onApplicationThread;
        std::uint32_t eventClass;
        std::uint32_t eventCode;
        std::optional<D> options;
        OculantScriptCommand::Reply reply;
        std::size_t holds;
    };
    const std::uint32_t ocln = scriptEventClass;
    // Both an unknown code in the right class and a known code in another class get this one
    // reply.
    const OculantScriptCommand::Reply unsupported{-1700, "Unsupported Oculant scripting command.", {}};
    const Case cases[] = {
        {"other thread", false, ocln, fourCharCode("cmOn"), std::nullopt,
         {-1708, "Oculant scripting commands must be delivered on the application thread.", {}}, 0},
        {"unknown code", true, ocln, fourCharCode("cNop"), std::nullopt, unsupported, 0},
        {"other class", true, fourCharCode("core"), fourCharCode("cAct"), std::nullopt, unsupported, 0},
        {"bad options", true, ocln, fourCharCode("cmOn"), D::makeList({}),
         {-1700, "Options must be a record of duration, interval and displaySleepAllowed.", {}}, 0},
        {"start", true, ocln, fourCharCode("cmOn"),
         userFields({text("duration"), integer(90), text("interval"), integer(60)}), {0, "", ScriptValue::none()}, 1},
        {"options of other commands are ignored", true, ocln, fourCharCode("cAct"), D::makeList({}),
         {0, "", ScriptValue::makeBoolean(false)}, 0},
        {"remaining", true, ocln, fourCharCode("STRm"), std::nullopt, {0, "", ScriptValue::makeInteger(-3)}, 0},
        {"a failing operation", true, ocln, fourCharCode("CLMK"), std::nullopt,
         {-10000, "Closed-lid permission state is unknown.", {}}, 0},
    };
    // The model is begun and then bound to the service, so the service has a running model to act
    // on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        auto model = f.make();
        model->begin();
        AutomationService service(f.executor, f.clock, f.user);
        service.bind(model);
        std::vector<OculantScriptCommand::Reply> replies;
        // perform only queues or refuses. Nothing reaches the callback until the executor runs,
        // except refusals, which may answer at once.
        OculantScriptCommand::perform(service, c.onApplicationThread, c.eventClass, c.eventCode,
                                      c.options ? &*c.options : nullptr,
                                      [&](OculantScriptCommand::Reply reply) { replies.push_back(reply); });
        // Runs the service's queued work, so the reply for each accepted command exists before the
        // count is checked.
        f.executor.runPending();
        // Exactly one reply per command, for refusals and successes alike.
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], c.reply);
        EXPECT_EQ(model->engine().holds().size(), c.holds);
        // Only the start row makes a hold. Its expiry is the fixture clock's now plus 90 minutes ×
        // 60 = 5400 seconds.
        if (c.holds) {
            EXPECT_EQ(model->engine().holds()[0].expiry, f.clock.now().adding(5400));
        }
    }
}

// The service is never bound to a model, so the command can only be answered by the service giving
// up. The two advances bracket that moment between 4.9 and 5.1 seconds after the command.
TEST(OculantScriptCommand, AnswersOnlyOnceTheServiceHas) {
    ModelFixture f;
    AutomationService service(f.executor, f.clock, f.user);
    std::vector<OculantScriptCommand::Reply> replies;
    OculantScriptCommand::perform(service, true, scriptEventClass, fourCharCode("cAct"), nullptr,
                                  [&](OculantScriptCommand::Reply reply) { replies.push_back(reply); });
    // At 4.9 seconds the service is still waiting, so perform must not have replied on its own.
    f.executor.advance(4.9);
    EXPECT_TRUE(replies.empty());
    // At 5.1 seconds in total, the not-started reply has arrived, and only once.
    f.executor.advance(0.2);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (OculantScriptCommand::Reply{-10000, std::string(AutomationService::notStartedText), {}}));
}
