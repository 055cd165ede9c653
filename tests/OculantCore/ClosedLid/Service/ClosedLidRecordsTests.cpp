/*
 * Tests the JSON records passed between the closed-lid app and its helper: requests, policies,
 * environments, readbacks, states, replies, the raw names of their enumerations and the messages
 * of stop reasons and errors. Most tests encode with toJSON, often write and parse the text again,
 * and compare with the value they started from. The exact text comparisons fix key order, UUID
 * case, omitted optionals and string escaping. fullState builds a state with every optional
 * filled, and several tests use it as a valid starting point before changing one part.
 */
#include "OculantCore/ClosedLid/Service/ClosedLidError.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Service/HelperIdentity.h"
#include "OculantCore/ClosedLid/Service/HelperReply.h"
#include "OculantCore/ClosedLid/Service/HelperRequest.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "support/DeepJSON.h"

#include <gtest/gtest.h>

#include <functional>

using namespace oculant;

namespace {

// Fixed identifiers let the expected JSON text be compared exactly; they are written in upper case
// because the encoder writes UUIDs that way.
const UUID leaseID = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const UUID recordGeneration = *UUID::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");

// Every optional field is set so each key appears when encoded. The fractional 87.25 checks that
// non-integer seconds survive, and the slash in the message is written as "\/", as the expected
// text in FullStateRoundTrips shows.
HelperState fullState() {
    HelperState state;
    state.buildIdentity = "local-sudo";
    state.generation = recordGeneration;
    state.ready = true;
    state.phase = HelperPhase::on;
    state.enabled = true;
    state.leaseID = leaseID;
    state.leaseRemainingSeconds = 87.25;
    state.readback = {true, true};
    // Fields in order: power source, battery percent, low power mode, thermal state, lid closed,
    // the same order the encoder writes them.
    state.environment = {ClosedLidPowerSource::battery, 64, false, ClosedLidThermal::fair, true};
    state.stopReason = ClosedLidStopReason::lowBattery;
    state.message = "Power/adapter";
    return state;
}

} // namespace

// A status request carries neither lease nor policy, so its encoding holds only action and
// protocolVersion, in that order.
TEST(HelperRequest, MinimalRequestHasOnlyItsTwoKeys) {
    const auto request = HelperRequest::fromJSON(parseJSON(R"({"action":"status","protocolVersion":1})"));
    EXPECT_EQ(request.action, HelperAction::status);
    EXPECT_FALSE(request.leaseID);
    EXPECT_FALSE(request.policy);
    EXPECT_EQ(request.protocolVersion, 1);
    EXPECT_EQ(writeJSON(request.toJSON()), R"({"action":"status","protocolVersion":1})");

    // null is the same as a missing key; keys that are not listed are ignored.
    const auto withNulls = HelperRequest::fromJSON(
        parseJSON(R"({"action":"status","leaseID":null,"policy":null,"protocolVersion":1,"extra":[1]})"));
    EXPECT_EQ(withNulls, request);
}

TEST(HelperRequest, EnableAndHeartbeatRoundTrip) {
    // Aggregate order is action, leaseID, policy, protocolVersion; the policy is floor, battery
    // time limit in seconds, acOnly, overrideLowPower.
    const HelperRequest enable{HelperAction::enable, std::nullopt, ClosedLidPolicy{20, 3600, false, true}, 1};
    EXPECT_EQ(writeJSON(enable.toJSON()),
              R"({"action":"enable","policy":{"batteryFloor":20,"maximumBatteryClosedSeconds":3600,)"
              R"("acOnly":false,"overrideLowPower":true},"protocolVersion":1})");
    // Round trip on the JSON value itself, without going through text.
    EXPECT_EQ(HelperRequest::fromJSON(enable.toJSON()), enable);

    // UUIDs are read in either case and written upper-case; other versions still decode.
    const auto heartbeat = HelperRequest::fromJSON(parseJSON(
        R"({"action":"heartbeat","leaseID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","protocolVersion":2})"));
    EXPECT_EQ(heartbeat.leaseID, leaseID);
    EXPECT_EQ(heartbeat.protocolVersion, 2);
    EXPECT_EQ(
        writeJSON(heartbeat.toJSON()),
        R"({"action":"heartbeat","leaseID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","protocolVersion":2})");

    // A fractional time limit such as 60.5 is accepted, unlike a fractional battery floor, which
    // DecodingRefusals expects to fail. Going through text shows the fraction survives writing and
    // parsing.
    const HelperRequest fractional{HelperAction::sleep, leaseID, ClosedLidPolicy{10, 60.5, true, false}, 1};
    EXPECT_EQ(HelperRequest::fromJSON(parseJSON(writeJSON(fractional.toJSON()))), fractional);
}

// Decoding checks types and keys but not ranges. A floor of 5 and a limit of 30 seconds decode
// even though the invalidPolicy message asks for 10–100% and at least 1 minute, and a battery
// percent of 150 round-trips.
TEST(ClosedLidRecords, OutOfRangeValuesDecodeUnchecked) {
    const auto policy = ClosedLidPolicy::fromJSON(parseJSON(
        R"({"batteryFloor":5,"maximumBatteryClosedSeconds":30,"acOnly":true,"overrideLowPower":false})"));
    EXPECT_EQ(policy, (ClosedLidPolicy{5, 30, true, false}));

    // Missing batteryPercent and lidClosed decode as nullopt and are left out again when encoded.
    const auto environment = ClosedLidEnvironment::fromJSON(
        parseJSON(R"({"powerSource":"ac","lowPowerMode":true,"thermal":"serious"})"));
    EXPECT_EQ(environment, (ClosedLidEnvironment{ClosedLidPowerSource::ac, std::nullopt, true,
                                                 ClosedLidThermal::serious, std::nullopt}));
    EXPECT_EQ(writeJSON(environment.toJSON()),
              R"({"powerSource":"ac","lowPowerMode":true,"thermal":"serious"})");
    const ClosedLidEnvironment odd{ClosedLidPowerSource::battery, 150, false, ClosedLidThermal::unknown,
                                   false};
    EXPECT_EQ(ClosedLidEnvironment::fromJSON(odd.toJSON()), odd);
}

// Every case must throw JSONDecodeError; the case name is streamed into the failure message so a
// passing decode names its input.
TEST(ClosedLidRecords, DecodingRefusals) {
    using Decoder = std::function<void(const JSON&)>;
    // Each decoder calls fromJSON and drops the result, so decoders for different record types fit
    // one table.
    const Decoder request = [](const JSON& v) { HelperRequest::fromJSON(v); };
    const Decoder policy = [](const JSON& v) { ClosedLidPolicy::fromJSON(v); };
    const Decoder environment = [](const JSON& v) { ClosedLidEnvironment::fromJSON(v); };
    const Decoder readback = [](const JSON& v) { ClosedLidReadback::fromJSON(v); };
    const Decoder state = [](const JSON& v) { HelperState::fromJSON(v); };
    const Decoder reply = [](const JSON& v) { HelperReply::fromJSON(v); };

    // The valid state is encoded once; stateWith and stateWithout copy it and change a single key,
    // so each state case differs from a decodable record by exactly that key.
    const JSON goodState = fullState().toJSON();
    const auto stateWith = [&](const char* key, const JSON& value) {
        JSON changed = goodState;
        changed[key] = value;
        return changed;
    };
    const auto stateWithout = [&](const char* key) {
        JSON changed = goodState;
        changed.erase(key);
        return changed;
    };

    // Refusals covered: a missing required key, a number given as text, a fraction where an
    // integer is needed, null for a required value, an unknown enumeration name, a name in the
    // wrong case, and the wrong JSON type. The nested "bad policy" and "bad state" cases show that
    // an inner record's failure also fails the outer one.
    const std::vector<std::tuple<const char*, Decoder, JSON>> cases = {
        {"policy without overrideLowPower", policy,
         parseJSON(R"({"batteryFloor":20,"maximumBatteryClosedSeconds":60,"acOnly":false})")},
        {"policy floor as text", policy,
         parseJSON(
             R"({"batteryFloor":"20","maximumBatteryClosedSeconds":60,"acOnly":false,"overrideLowPower":false})")},
        {"policy fractional floor", policy,
         parseJSON(
             R"({"batteryFloor":20.5,"maximumBatteryClosedSeconds":60,"acOnly":false,"overrideLowPower":false})")},
        {"policy null limit", policy,
         parseJSON(
             R"({"batteryFloor":20,"maximumBatteryClosedSeconds":null,"acOnly":false,"overrideLowPower":false})")},
        {"environment usb", environment,
         parseJSON(R"({"powerSource":"usb","lowPowerMode":false,"thermal":"fair"})")},
        {"environment thermal case", environment,
         parseJSON(R"({"powerSource":"ac","lowPowerMode":false,"thermal":"Fair"})")},
        {"environment without lowPowerMode", environment,
         parseJSON(R"({"powerSource":"ac","thermal":"fair"})")},
        {"environment fractional percent", environment,
         parseJSON(R"({"powerSource":"ac","batteryPercent":50.5,"lowPowerMode":false,"thermal":"fair"})")},
        {"readback number", readback, parseJSON(R"({"effectiveDisabled":1})")},
        {"readback not an object", readback, parseJSON(R"([])")},
        {"request without protocolVersion", request, parseJSON(R"({"action":"status"})")},
        {"request action case", request, parseJSON(R"({"action":"Status","protocolVersion":1})")},
        {"request bad lease", request,
         parseJSON(R"({"action":"disable","leaseID":"lease","protocolVersion":1})")},
        {"request bad policy", request, parseJSON(R"({"action":"enable","policy":{},"protocolVersion":1})")},
        {"request fractional version", request, parseJSON(R"({"action":"status","protocolVersion":1.5})")},
        {"state phase", state, stateWith("phase", "paused")},
        {"state stop reason", state, stateWith("stopReason", "overheated")},
        {"state ready null", state, stateWith("ready", nullptr)},
        {"state generation", state, stateWith("generation", "0F1E2D3C")},
        {"state remaining as text", state, stateWith("leaseRemainingSeconds", "87")},
        {"state without readback", state, stateWithout("readback")},
        {"state without environment", state, stateWithout("environment")},
        {"state without buildIdentity", state, stateWithout("buildIdentity")},
        {"reply ok as text", reply, parseJSON(R"({"ok":"true"})")},
        {"reply code as number", reply, parseJSON(R"({"ok":false,"code":4})")},
        {"reply bad state", reply, JSON{{"ok", true}, {"state", stateWithout("phase")}}},
    };
    for (const auto& [name, decode, value] : cases)
        EXPECT_THROW(decode(value), JSONDecodeError) << name;
}

// With no lease, the optional keys are omitted, but environment and readback are still written
// (readback as {}), and protocolVersion 1 appears although it was never set. sortKeys makes the
// expected text independent of the encoder's key order.
TEST(HelperState, WithoutLeaseLeavesOptionalsOut) {
    HelperState state;
    state.buildIdentity = "local-sudo";
    state.generation = recordGeneration;
    state.phase = HelperPhase::off;
    EXPECT_EQ(writeJSON(state.toJSON(), {.sortKeys = true}),
              R"({"buildIdentity":"local-sudo","enabled":false,)"
              R"("environment":{"lowPowerMode":false,"powerSource":"unknown","thermal":"unknown"},)"
              R"("generation":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","phase":"off","protocolVersion":1,)"
              R"("readback":{},"ready":false})");
    // A state that omits its optionals decodes back equal, so omission and nullopt match.
    EXPECT_EQ(HelperState::fromJSON(state.toJSON()), state);
}

// Written without sorting, so this text fixes the encoder's own key order for a full state.
TEST(HelperState, FullStateRoundTrips) {
    const HelperState state = fullState();
    EXPECT_EQ(
        writeJSON(state.toJSON()),
        R"({"protocolVersion":1,"buildIdentity":"local-sudo","generation":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",)"
        R"("ready":true,"phase":"on","enabled":true,"leaseID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
        R"("leaseRemainingSeconds":87.25,"readback":{"effectiveDisabled":true,"storedDisabled":true},)"
        R"("environment":{"powerSource":"battery","batteryPercent":64,"lowPowerMode":false,"thermal":"fair",)"
        R"("lidClosed":true},"stopReason":"lowBattery","message":"Power\/adapter"})");
    // Round trip through text, which includes reading the escaped "\/" back as a plain slash.
    EXPECT_EQ(HelperState::fromJSON(parseJSON(writeJSON(state.toJSON()))), state);

    // Equality covers every field, so a client notices any change.
    HelperState changed = state;
    changed.environment.lidClosed = false;
    EXPECT_NE(changed, state);
    changed = state;
    // Changing storedDisabled from true to nullopt must still make the states unequal, so a
    // missing reading counts as different from a present one.
    changed.readback.storedDisabled.reset();
    EXPECT_NE(changed, state);
}

// An ok reply with a state encodes only ok and state; code and message are absent, which gives the
// size of 2.
TEST(HelperReply, RoundTripsWithAndWithoutOptionals) {
    const HelperReply ok{true, std::nullopt, std::nullopt, fullState()};
    const JSON encoded = ok.toJSON();
    EXPECT_EQ(encoded.size(), 2u);
    EXPECT_EQ(encoded["ok"], true);
    EXPECT_EQ(HelperReply::fromJSON(encoded), ok);

    // A refused reply uses the busy code's raw name and the shared busy message, and carries no
    // state.
    const HelperReply refused{false, std::string(rawValue(HelperReplyCode::busy)),
                              std::string(helperMessages::busy), std::nullopt};
    EXPECT_EQ(writeJSON(refused.toJSON()),
              R"({"ok":false,"code":"busy","message":"The helper is finishing a power operation."})");
    // An explicit "state": null decodes the same as a missing state.
    EXPECT_EQ(
        HelperReply::fromJSON(parseJSON(R"({"ok":false,"code":"busy","message":)"
                                        R"("The helper is finishing a power operation.","state":null})")),
        refused);
}

// All nine pairs of nullopt, false and true are tried. A confirmation needs both readings present
// and equal: {true, nullopt} confirms neither, and {true, false} confirms neither.
TEST(ClosedLidReadback, ConfirmsOnlyWhenBothReadingsAgree) {
    const std::optional<bool> values[] = {std::nullopt, false, true};
    for (const auto effective : values)
        for (const auto stored : values) {
            const ClosedLidReadback readback{effective, stored};
            EXPECT_EQ(readback.confirmedEnabled(), effective == true && stored == true);
            EXPECT_EQ(readback.confirmedDisabled(), effective == false && stored == false);
            EXPECT_EQ(ClosedLidReadback::fromJSON(readback.toJSON()), readback);
        }
    // A nullopt reading is left out of the encoding, so only storedDisabled is written here.
    EXPECT_EQ(writeJSON(ClosedLidReadback{std::nullopt, false}.toJSON()), R"({"storedDisabled":false})");
}

// For each stop reason this checks that its raw name parses back, that its description is the user
// text shown, that no two reasons share a raw name, and that the reason survives inside an encoded
// state.
TEST(ClosedLidStopReason, RawValuesAndMessages) {
    const std::pair<ClosedLidStopReason, std::string_view> table[] = {
        {ClosedLidStopReason::disabled, "Closed-lid mode is off."},
        {ClosedLidStopReason::disconnected,
         "Closed-lid stopped because the app disconnected. Enable it again to continue."},
        {ClosedLidStopReason::noClosedLidHolds, "Closed-lid stopped because its awake holds ended."},
        {ClosedLidStopReason::leaseExpired,
         "Closed-lid stopped because the app stopped responding. Enable it again to continue."},
        {ClosedLidStopReason::invalidClock,
         "Closed-lid stopped because its safety clock couldn't be verified."},
        {ClosedLidStopReason::lowBattery,
         "Closed-lid stopped below the battery floor. Enable it again after charging."},
        {ClosedLidStopReason::lowPowerMode, "Closed-lid stopped for Low Power Mode."},
        {ClosedLidStopReason::thermal,
         "Closed-lid stopped because the Mac is too hot. Enable it again after it cools."},
        {ClosedLidStopReason::requiresAC, "Closed-lid mode is set to require a power adapter."},
        {ClosedLidStopReason::batteryTimeLimit,
         "Closed-lid stopped at the battery time limit. Enable it again to continue."},
        {ClosedLidStopReason::telemetryUnavailable,
         "Closed-lid stopped because its safety readings are unavailable."},
        {ClosedLidStopReason::watchdogUnavailable,
         "Closed-lid stopped because its crash-recovery watchdog couldn't keep running. Enable it again to "
         "continue."},
        {ClosedLidStopReason::diskFull,
         "Closed-lid stopped because the disk was full, so Oculant couldn't show it was still running. Enable it "
         "again once there's space."},
    };
    std::vector<std::string_view> seen;
    for (const auto& [reason, message] : table) {
        EXPECT_EQ(closedLidStopReasonFrom(rawValue(reason)), reason);
        EXPECT_EQ(description(reason), message);
        // Counting before the push means a repeat of an earlier raw name fails here.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), rawValue(reason)), 0);
        seen.push_back(rawValue(reason));
        HelperState state = fullState();
        state.stopReason = reason;
        EXPECT_EQ(HelperState::fromJSON(state.toJSON()).stopReason, reason);
    }
    // Raw names are case sensitive: "requiresAC" parses and "RequiresAC" does not.
    EXPECT_EQ(rawValue(ClosedLidStopReason::requiresAC), "requiresAC");
    EXPECT_FALSE(closedLidStopReasonFrom("RequiresAC"));
}

// Each error factory gives its reply code and its what() text. unsafe(thermal) reads the same as
// the thermal stop reason's description, so an unsafe error reports the reason it was given.
TEST(ClosedLidError, DescriptionsReplyCodesAndEquality) {
    const std::tuple<ClosedLidError, HelperReplyCode, std::string_view> table[] = {
        {ClosedLidError::unsafe(ClosedLidStopReason::thermal), HelperReplyCode::unsafe,
         "Closed-lid stopped because the Mac is too hot. Enable it again after it cools."},
        {ClosedLidError::invalidPolicy(), HelperReplyCode::invalidPolicy,
         "Use a battery floor of 10\u2013100% and a battery time limit of 1 minute to 24 hours."},
        {ClosedLidError::alreadyActive(), HelperReplyCode::alreadyActive,
         "Closed-lid mode already has an active lease."},
        {ClosedLidError::missingLease(), HelperReplyCode::missingLease,
         "That closed-lid lease has ended. Enable closed-lid again to continue."},
        {ClosedLidError::notLeaseOwner(), HelperReplyCode::notLeaseOwner,
         "That closed-lid lease belongs to a different app connection."},
    };
    for (const auto& [error, code, message] : table) {
        EXPECT_EQ(error.replyCode(), code);
        EXPECT_EQ(std::string_view(error.what()), message);
        // The raw names of the error's code and the table's code are compared as text, not only as
        // enum values.
        EXPECT_EQ(rawValue(error.replyCode()), std::string_view(rawValue(code)));
    }
    // Equality takes the stop reason into account: two unsafe errors with different reasons are
    // unequal.
    EXPECT_EQ(ClosedLidError::unsafe(ClosedLidStopReason::thermal),
              ClosedLidError::unsafe(ClosedLidStopReason::thermal));
    EXPECT_NE(ClosedLidError::unsafe(ClosedLidStopReason::thermal),
              ClosedLidError::unsafe(ClosedLidStopReason::lowBattery));
    EXPECT_NE(ClosedLidError::missingLease(), ClosedLidError::notLeaseOwner());
    // A power error built from its code gives the fixed message for that code.
    EXPECT_EQ(std::string_view(ClosedLidPowerError(ClosedLidPowerError::Code::childDidNotExit).what()),
              "The power-setting process didn't exit after termination.");
}

// Each listed raw name must parse and write back to the same text. ASSERT_TRUE stops the test
// before a failed parse is dereferenced; value() throws std::bad_optional_access on a failed parse
// in the other loops.
TEST(ClosedLidRecords, EnumerationRawValues) {
    const char* replyCodes[] = {"protocolMismatch", "notReady",      "invalidRequest",
                                "alreadyActive",    "invalidPolicy", "unsafe",
                                "missingLease",     "notLeaseOwner", "busy",
                                "leaseEnded",       "powerFailure",  "superseded"};
    for (const char* raw : replyCodes) {
        const auto code = helperReplyCodeFrom(raw);
        ASSERT_TRUE(code) << raw;
        EXPECT_EQ(rawValue(*code), raw);
    }
    for (const char* raw : {"status", "enable", "heartbeat", "disable", "sleep"})
        EXPECT_EQ(rawValue(helperActionFrom(raw).value()), raw);
    for (const char* raw : {"starting", "off", "enabling", "on", "disabling", "sleeping", "failed"})
        EXPECT_EQ(rawValue(helperPhaseFrom(raw).value()), raw);
    for (const char* raw : {"ac", "battery", "unknown"})
        EXPECT_EQ(rawValue(closedLidPowerSourceFrom(raw).value()), raw);
    for (const char* raw : {"nominal", "fair", "serious", "critical", "unknown"})
        EXPECT_EQ(rawValue(closedLidThermalFrom(raw).value()), raw);
    // Parsing refuses names in a different case and the empty string.
    EXPECT_FALSE(helperReplyCodeFrom("Busy"));
    EXPECT_FALSE(helperActionFrom(""));
    EXPECT_FALSE(helperPhaseFrom("ON"));

    EXPECT_EQ(HelperIdentity::protocolVersion, 1);
    // The plist name is derived from the service identifier plus ".plist", so the two cannot drift
    // apart.
    EXPECT_EQ(HelperIdentity::plistName, std::string(HelperIdentity::serviceID) + ".plist");
}

// For each record type, the valid encoded text must decode, and every document deepDocuments
// builds from that text with the argument 50'000 must be refused with JSONDecodeError instead of
// ending the process.
TEST(ClosedLidRecords, TooDeeplyNestedTextIsRefused) {
    using Decoder = std::function<void(const JSON&)>;
    const HelperRequest enable{HelperAction::enable, leaseID, ClosedLidPolicy{20, 3600, false, true}, 1};
    const HelperReply reply{true, std::nullopt, std::nullopt, fullState()};
    const std::vector<std::tuple<const char*, Decoder, std::string>> records = {
        {"request", [](const JSON& v) { HelperRequest::fromJSON(v); }, writeJSON(enable.toJSON())},
        {"policy", [](const JSON& v) { ClosedLidPolicy::fromJSON(v); }, writeJSON(enable.policy->toJSON())},
        {"state", [](const JSON& v) { HelperState::fromJSON(v); }, writeJSON(fullState().toJSON())},
        {"reply", [](const JSON& v) { HelperReply::fromJSON(v); }, writeJSON(reply.toJSON())},
    };
    for (const auto& [name, decode, good] : records) {
        // Decoding the untouched text first shows that any refusal below comes from the changed
        // shape, not from the record.
        EXPECT_NO_THROW(decode(parseJSON(good))) << name;
        for (const auto& document : oculant::test::deepDocuments(50'000, good)) {
            // The trace names the record and the document's shape, so a failure shows which
            // variant decoded.
            SCOPED_TRACE(std::string(name) + ": " + document.shape);
            EXPECT_THROW(decode(parseJSON(document.text)), JSONDecodeError);
        }
    }
}
