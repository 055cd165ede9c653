/*
 * Checks that WireResponseEncoder, one object reused across replies, writes exactly what
 * WireJSON::encode writes. It runs cumulative edits of one reply's holds and members, and each
 * result must read back through ControlResponse::fromWire to an equal reply. A second test holds
 * fromWire to WireJSON::decode: the same reply, or the same error message. A third checks that an
 * encode that throws on a non-finite date leaves the encoder usable.
 */
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantControl/Protocol/WireResponseEncoder.h"

#include <gtest/gtest.h>
#include <functional>
#include <limits>
#include <utility>

using namespace oculant;

namespace {

// Each call draws a random id, so the holds are distinct. No expiry is set.
Hold hold(const char* label, double created) {
    Hold h;
    h.id = UUID::random();
    h.source = HoldSource::cli;
    h.label = label;
    h.createdAt = Date::fromUnix(created);
    return h;
}

} // namespace

// One encoder through a run of replies, as the socket's loop uses it: each reply is the bytes
// WireJSON::encode gives, however the holds changed since the reply before.
TEST(WireResponseEncoder, RepliesAreTheWireBytesWhateverTheHoldsDid) {
    Hold a = hold("Build/test \"quoted\" \\ \xE6\xBC\xA2", 1'700'000'000);
    a.expiry = Date::fromUnix(1'700'003'600.5);
    Hold b = hold("Second", 1'700'000'100.25);
    b.displayAwake = true;
    b.batteryOverride = true;
    b.closedLid = true;

    // One encoder serves every step. Whatever it keeps between calls is exercised by repeated,
    // reordered, shrunk and grown hold lists.
    WireResponseEncoder encoder;
    ControlResponse reply;
    reply.ok = true;
    reply.snapshot = EngineSnapshot{{a, b}, false};
    // Steps change the same reply in turn, so order matters. The status answer restores both holds
    // after "no holds", and the refusal keeps appPID and message from the step before it.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"two holds", [] {}},
        {"the same again", [] {}},
        {"paused", [&] { reply.snapshot->automationPaused = true; }},
        {"a label changed", [&] { reply.snapshot->holds[0].label = "Renamed"; }},
        {"an expiry moved", [&] { reply.snapshot->holds[1].expiry = Date::fromUnix(1'700'009'000); }},
        {"order swapped", [&] { std::swap(reply.snapshot->holds[0], reply.snapshot->holds[1]); }},
        {"one ended", [&] { reply.snapshot->holds.pop_back(); }},
        {"the ended one back", [&] { reply.snapshot->holds.push_back(a); }},
        {"no holds", [&] { reply.snapshot->holds.clear(); }},
        {"a status answer", [&] {
             reply.snapshot->holds = {a, b};
             reply.appPID = 4242;
             reply.message = "Settings need attention/now.";
         }},
        {"a refusal with every member", [&] {
             reply.ok = false;
             reply.id = a.id;
             reply.code = "invalidRequest";
             reply.helper = HelperState{};
             reply.helperInstallation = "installed";
             reply.lidPermission = "granted";
         }},
        {"no snapshot", [&] { reply.snapshot.reset(); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        const std::string bytes = encoder.encode(reply);
        EXPECT_EQ(bytes, WireJSON::encode(reply)) << name;
        // Read back by the tool, the reply is the one sent.
        EXPECT_EQ(ControlResponse::fromWire(bytes), reply) << name;
    }
}

// The tool's reader gives what the general reader gives, or refuses in its words.
TEST(WireResponseEncoder, RepliesReadByTheToolAreReadAsTheGeneralReaderReadsThem) {
    // A hold carrying all the members decoding needs.
    const std::string hold = R"({"createdAt":1700000000,"displayAwake":false,"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","label":"x","lowPowerOverride":false,"source":"cli"})";
    // Cases: an escaped snapshot key, a bad id next to a valid snapshot, a missing ok, an invalid
    // hold, a null snapshot, trailing text and an array.
    const std::vector<std::string> replies = {
        R"({"ok":true,"snapshot":{"automationPaused":false,"holds":[)" + hold + "]}}",
        R"({"appPID":7,"helper":{"enabled":true},"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","message":"m","ok":true,"snapshot":{"automationPaused":true,"holds":[)" + hold + "," + hold + "]},\"sleepRestore\":\"s\"}",
        R"({"snapshot":{"automationPaused":false,"holds":[]},"ok":true})",
        R"({"ok":true,"snap\u0073hot":{"automationPaused":false,"holds":[]}})",
        R"({"ok":true,"snapshot":{"automationPaused":false,"holds":[]},"id":"nope"})",
        R"({"snapshot":{"automationPaused":false,"holds":[]}})",
        R"({"ok":true,"snapshot":{"automationPaused":false,"holds":[{"id":"x"}]}})",
        R"({"ok":true,"snapshot":null})",
        R"({"ok":true})",
        R"({"ok":true,"snapshot":{"automationPaused":false,"holds":[]}} trailing)",
        "[]",
    };
    for (const auto& bytes : replies) {
        SCOPED_TRACE(bytes);
        std::optional<ControlResponse> general;
        std::string generalError;
        try {
            general = WireJSON::decode<ControlResponse>(bytes);
        } catch (const JSONDecodeError& error) {
            generalError = error.what();
        }
        // If the general reader threw, general is empty, so a value from fromWire fails this
        // comparison. A throw from fromWire must match the general message word for word.
        try {
            EXPECT_EQ(ControlResponse::fromWire(bytes), general);
        } catch (const JSONDecodeError& error) {
            EXPECT_EQ(error.what(), generalError);
        }
    }
}

TEST(WireResponseEncoder, RefusesNonFiniteNumbersAndRecovers) {
    WireResponseEncoder encoder;
    Hold broken = hold("Broken", 1'700'000'000);
    // An infinite expiry on the second hold makes encoding throw partway through the holds.
    broken.expiry = Date{std::numeric_limits<double>::infinity()};
    ControlResponse reply;
    reply.ok = true;
    reply.snapshot = EngineSnapshot{{hold("Fine", 1'700'000'000), broken}, false};
    EXPECT_THROW(encoder.encode(reply), JSONEncodingError);

    reply.snapshot->holds[1].expiry.reset();
    // With the expiry removed, the same encoder must again give the general bytes, so the failed
    // attempt leaves nothing behind that changes later output.
    EXPECT_EQ(encoder.encode(reply), WireJSON::encode(reply));
}
