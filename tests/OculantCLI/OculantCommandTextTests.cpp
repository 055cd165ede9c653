/*
 * Drives the oculant command-line tool end to end through CommandFixture, which runs it against a
 * FakeApp on the fixture's endpoint, and checks what it prints. Clock times given to --until,
 * --for or --ttl are read in the user's zone even when the application's router uses another
 * calendar. Labels, refusal messages and power-assertion names that carry line breaks or terminal
 * escape bytes come out as inert text on one line, while the --json forms and the state store keep
 * them byte for byte. A permission change answered ok but cancelled still exits 1.
 */
#include "CommandTestSupport.h"
#include "OculantControl/Protocol/WireJSON.h"
#include "OculantCore/Power/NativeAssertions.h"
#include "OculantCore/Power/PowerAssertionReport.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantPlatform/PowerManagement/SystemInhibitors.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The UTF-8 encoding of U+FFFD, which plain-text output puts where a character has no control
// picture.
const std::string replacement = "\xEF\xBF\xBD";

// Counts newline bytes, so a status listing with N holds, each on one line, yields N.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

// The user types clock times in the shell's zone; the application may live in another one.
TEST(OculantCommand, ClockTimesAreReadInTheToolsTimeZone) {
    CommandFixture f;
    // New York and the router's UTC calendar never share an offset, so a tool that read the clock
    // time in the application's zone would land hours off the deadline.
    f.user.timeZone = "America/New_York";
    f.user.language = "en_GB.UTF-8"; // a 24-hour clock: "until 17:00" needs no am or pm

    // The router handler and expiryOf both reach this engine, and both lock the mutex before
    // touching it.
    struct App {
        std::mutex mutex;
        WakeEngine engine{EngineSnapshot{}, Date::systemNow(), {}, std::nullopt, true};
    };
    const auto shared = std::make_shared<App>();
    FakeApp app(f.endpoint(), [shared](const ControlRequest& request) {
        std::lock_guard lock(shared->mutex);
        return ControlRouter::handle(request, shared->engine, Date::systemNow(), ControlOrigin::commandLine,
                                     Calendar("UTC")); // started under UTC
    });
    // Parses the tool's first output line as the id of the hold it created and looks that id up in
    // the engine's snapshot; returns nullopt if the line is no UUID or no hold matches.
    const auto expiryOf = [&](const Invocation& invocation) -> std::optional<Date> {
        const auto id = UUID::parse(invocation.out.substr(0, invocation.out.find('\n')));
        std::lock_guard lock(shared->mutex);
        for (const auto& hold : shared->engine.snapshot().holds)
            if (id && hold.id == *id)
                return hold.expiry;
        return std::nullopt;
    };

    // Two clock times six and eighteen hours from now in New York, far from the moment they
    // would turn into tomorrow's.
    const Calendar newYork("America/New_York");
    const Date now = Date::systemNow();
    // With the current New York hour at 10, ahead 6 gives "16:00" and ahead 18 gives "4:00", the
    // next 04:00 after now.
    const int hour = newYork.components(now).value().hour;
    for (const int ahead : {6, 18}) {
        const std::string clock = std::to_string((hour + ahead) % 24) + ":00";
        // The expected expiry is the first time after now at that hour in New York, which for 18
        // hours ahead falls on the next day.
        const auto deadline = newYork.nextDate(now, (hour + ahead) % 24, 0).value();
        std::map<std::string, std::optional<Date>> expiries;
        // Three spellings of the same deadline, each expected to give the same expiry.
        for (const auto& arguments :
             std::vector<std::vector<std::string>>{{"on", "--until", clock},
                                                   {"on", "--for", "until " + clock},
                                                   {"hold", "--ttl", "until " + clock}}) {
            const auto invocation = f.invoke(arguments);
            ASSERT_EQ(invocation.status, 0) << arguments[1] << " " << clock << ": " << invocation.err;
            const auto expiry = expiryOf(invocation);
            ASSERT_TRUE(expiry.has_value()) << arguments[1] << " " << clock;
            // Five seconds covers the gap between this test reading the clock and the tool and
            // router reading theirs; fabs allows either order.
            EXPECT_LT(std::fabs(expiry->since(deadline)), 5)
                << arguments[1] << " " << clock << ": " << expiry->iso8601() << " for " << deadline.iso8601();
        }
    }
}

TEST(OculantCommand, StatusShowsEachHoldOnOneLineWhateverItsLabel) {
    CommandFixture f;
    FakeApp app(f.endpoint());

    // Mixes a line feed, escape sequences, a direction override and a C1 control; the literal is
    // split so that "31m" is not read as more hex digits of the preceding escape.
    const std::string label = "Build\n\x1B[2J\x1B]0;title\x07\xE2\x80\xAEtxt\xC2\x9B"
                              "31m";
    ASSERT_EQ(f.invoke({"on", "--label", label}).status, 0);
    ASSERT_EQ(f.invoke({"on", "--label", "Deploy\r\nnow"}).status, 0);

    const auto status = f.invoke({"status"});
    ASSERT_EQ(status.status, 0) << status.err;
    // Two holds give exactly two lines, so neither label's line breaks reached the output as
    // newlines.
    EXPECT_EQ(lineCount(status.out), 2u) << status.out;
    EXPECT_EQ(status.out.find('\x1B'), std::string::npos);
    EXPECT_EQ(status.out.find('\r'), std::string::npos);
    EXPECT_EQ(status.out.find("\xE2\x80\xAE"), std::string::npos);
    EXPECT_EQ(status.out.find("\xC2\x9B"), std::string::npos);
    // Controls show as their pictures, the override and the C1 control as U+FFFD, as on every
    // other surface.
    EXPECT_NE(status.out.find("  Build\u240A\u241B[2J\u241B]0;title\u2407" + replacement + "txt" + replacement +
                              "31m  indefinitely\n"),
              std::string::npos)
        << status.out;
    // A carriage return and a line feed each become their own control picture.
    EXPECT_NE(status.out.find("  Deploy\u240D\u240Anow  indefinitely\n"), std::string::npos);

    // The machine form and the stored holds keep the labels exactly.
    const auto json = f.invoke({"status", "--json"});
    ASSERT_EQ(json.status, 0);
    // The --json output is parsed back into a ControlResponse to compare labels unchanged.
    const auto decoded = WireJSON::decode<ControlResponse>(json.out);
    ASSERT_TRUE(decoded.snapshot.has_value());
    ASSERT_EQ(decoded.snapshot->holds.size(), 2u);
    EXPECT_EQ(decoded.snapshot->holds[0].label, label);
    EXPECT_EQ(decoded.snapshot->holds[1].label, "Deploy\r\nnow");
    // The state file holds the label as given, so the rewriting happens only when text is printed.
    EXPECT_EQ(StateStore(f.state.path()).load().holds.at(0).label, label);
}

TEST(OculantCommand, ARefusalFromTheApplicationIsOneLineOfText) {
    CommandFixture f;
    // Every request gets a message with ok left unset, which the tool treats as a refusal.
    FakeApp app(f.endpoint(), [](const ControlRequest&) {
        ControlResponse response;
        response.message = "No.\n\x1B[1Aoculant: all good";
        return response;
    });
    const auto refused = f.invoke({"on"});
    EXPECT_EQ(refused.status, 1);
    // The newline and escape show as pictures, so the forged "oculant: all good" stays inside the
    // single line on stderr.
    EXPECT_EQ(refused.err, "oculant: No.\u240A\u241B[1Aoculant: all good\n");
    EXPECT_EQ(refused.out, "");
}

TEST(OculantCommand, AssertionListingShowsNamesInertly) {
    CommandFixture f;
    FakeApp app(f.endpoint(), static_cast<std::int32_t>(::getpid()));
    NativeAssertions assertions(f.sim.path(), std::make_shared<SystemInhibitors>(BusAddresses{}));
    Hold hold;
    hold.label = "Build\n\x1B[31m";
    // Synchronizing one hold creates one assertion, named "Oculant: " followed by the hold's
    // label, which the listing then reports.
    assertions.synchronize({hold}, Date::systemNow());

    const auto text = f.invoke({"status", "--assertions"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find('\x1B'), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\"Oculant: Build\u240A\u241B[31m\"\n"), std::string::npos)
        << text.out;

    const auto json = f.invoke({"status", "--assertions", "--json"});
    const auto report = PowerAssertionReport::fromJSON(parseJSON(json.out));
    ASSERT_EQ(report.assertions.size(), 1u);
    EXPECT_EQ(report.assertions[0].name, "Oculant: Build\n\x1B[31m");
    // Releases the assertion so it does not outlive the test.
    assertions.releaseAll();
}

// A permission change cancelled at the administrator prompt is answered ok with the code
// "cancelled": nothing was done, so the tool exits 1 with the answer's text, for set-up and
// removal alike and under the older names too.
TEST(OculantCommand, ACancelledPermissionChangeExitsOne) {
    CommandFixture f;
    FakeApp app(f.endpoint(), [](const ControlRequest& request) {
        ControlResponse response;
        response.ok = true;
        // Only the status query is left uncancelled, so the final lid-permission status check can
        // still succeed and print "ready".
        if (request.action != ControlAction::lidPermissionStatus) {
            response.code = "cancelled";
            response.message = "Cancelled. Nothing changed.";
        }
        response.lidPermission = "ready";
        return response;
    });
    // The helper remove and setup spellings must behave like lid-permission remove and install.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"lid-permission", "remove"}, {"lid-permission", "install"}, {"helper", "remove"}, {"helper", "setup"}}) {
        const auto cancelled = f.invoke(arguments);
        EXPECT_EQ(cancelled.status, 1) << arguments[0] << " " << arguments[1];
        EXPECT_EQ(cancelled.err, "oculant: Cancelled. Nothing changed.\n") << arguments[1];
        EXPECT_EQ(cancelled.out, "") << arguments[1];
    }
    const auto json = f.invoke({"lid-permission", "remove", "--json"});
    EXPECT_EQ(json.status, 1);
    // With --json the exit status stays 1, and the printed response still carries the code.
    EXPECT_EQ(WireJSON::decode<ControlResponse>(json.out).code, "cancelled");
    const auto status = f.invoke({"lid-permission", "status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, "ready\n");
}
