/*
 * Tests ControlRouter::handle, which applies one control request to a WakeEngine at a given time
 * and origin. It answers with ok or a code and message, plus a snapshot of the holds. Each test
 * builds engines with no holds at the fixed routerNow. The table test runs every case on a fresh
 * engine and checks the same shape rules each time. The later tests chain several requests on one
 * engine, to follow hold ids, renewals, releases and repeated leases. The last runs the same
 * requests with and without a ready calendar and expects the same answers.
 */
#include "OculantControl/Protocol/ControlRouter.h"
#include "support/Dates.h"

#include <functional>
#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::utc;

namespace {

const Date routerNow = Date::fromUnix(1'700'000'000); // 2023-11-14 22:13:20 UTC

// Starts from a snapshot with no holds and the given paused flag. The paused case replaces the
// engine with one of these.
WakeEngine emptyEngine(bool paused = false) {
    return WakeEngine(EngineSnapshot{{}, paused}, routerNow, {}, std::nullopt, false);
}

Hold startAt(WakeEngine& engine, HoldSource source, const std::string& label, std::optional<double> duration,
             Date at = routerNow) {
    return engine.start({.source = source, .label = label, .duration = duration}, at);
}

// Returns no labels when the reply has no snapshot. The table still asserts separately that a
// snapshot is present.
std::vector<std::string> labels(const ControlResponse& reply) {
    std::vector<std::string> result;
    if (reply.snapshot)
        for (const auto& hold : reply.snapshot->holds)
            result.push_back(hold.label);
    return result;
}

} // namespace

TEST(ControlRouter, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(WakeEngine&)> setUp;
        ControlRequest request;
        ControlOrigin origin;
        std::optional<std::string> code; // none: ok
        std::optional<std::string> message;
        // Lists labels in snapshot order, so the three-hold cases expect the duplicate "Command
        // line" label twice.
        std::vector<std::string> holdsAfter; // labels in the reply's snapshot
        std::function<void(const ControlResponse&, const WakeEngine&)> check = nullptr;
    };
    const auto lapsed = [](WakeEngine& engine) {
        // Started 61 seconds ago for 60 seconds, so it ended one second before routerNow. It stays
        // listed only when a request is refused before the engine advances to the present.
        startAt(engine, HoldSource::cli, "Lapsed", 60, routerNow.adding(-61));
    };
    const auto three = [](WakeEngine& engine) {
        startAt(engine, HoldSource::cli, "Command line", std::nullopt);
        startAt(engine, HoldSource::manual, "Other", std::nullopt);
        // Two command-line holds share a label, one with no end and one lasting 600 seconds,
        // beside a manual hold named Other. Releasing without a label removes both of the
        // command-line holds and leaves only Other.
        startAt(engine, HoldSource::cli, "Command line", 600);
    };
    const std::string invalidDuration = "Duration must be a positive, finite amount of time.";
    const std::string packageText = "Package preparation requires the Oculant app.";
    const std::string permissionText = "Closed-lid permission requires the Oculant app.";
    using A = ControlAction;
    using O = ControlOrigin;
    // The lapsed setup shows where each refusal falls. A closed-lid status still lists Lapsed, so
    // it is refused before the tick. The prepare-update and lid-permission refusals list nothing,
    // so they come after the tick.
    const Case cases[] = {
        {"status ticks first",
         lapsed,
         {.action = A::status},
         O::commandLine,
         {},
         {},
         {},
         [](const ControlResponse& r, const WakeEngine&) { EXPECT_FALSE(r.id); }},
        {"closed lid refused before the tick",
         lapsed,
         {.action = A::status, .closedLid = true},
         O::commandLine,
         "invalidRequest",
         "Closed-lid requests require the Oculant app.",
         {"Lapsed"}},
        {"start from the command line",
         nullptr,
         {.action = A::start, .label = "Build", .duration = 90},
         O::commandLine,
         {},
         {},
         {"Build"},
         [](const ControlResponse& r, const WakeEngine& e) {
             // A start with a duration ends at routerNow plus 90, takes the command-line source,
             // and returns the new hold's id.
             ASSERT_EQ(e.holds().size(), 1u);
             EXPECT_EQ(r.id, e.holds()[0].id);
             EXPECT_EQ(e.holds()[0].source, HoldSource::cli);
             EXPECT_EQ(e.holds()[0].expiry, routerNow.adding(90));
         }},
        {"start from a shortcut",
         nullptr,
         {.action = A::start, .displayAwake = true},
         O::shortcut,
         {},
         {},
         {"Command line"},
         [](const ControlResponse&, const WakeEngine& e) {
             // With no label, the start still gets the "Command line" label, even from a shortcut.
             // It takes its source from the origin and has no end, because it has no duration.
             EXPECT_EQ(e.holds()[0].source, HoldSource::shortcut);
             EXPECT_TRUE(e.holds()[0].displayAwake);
             EXPECT_FALSE(e.holds()[0].expiry);
         }},
        {"start until a clock time",
         nullptr,
         {.action = A::start, .until = "23:00"},
         O::commandLine,
         {},
         {},
         {"Command line"},
         [](const ControlResponse&, const WakeEngine& e) {
             // At routerNow, 22:13:20 UTC, the time 23:00 is 2800 seconds away, giving
             // 1,700,002,800.
             EXPECT_EQ(e.holds()[0].expiry, Date::fromUnix(1'700'002'800));
         }},
        {"duration and deadline",
         nullptr,
         {.action = A::start, .duration = 60, .until = "23:00"},
         O::commandLine,
         "invalidDuration",
         invalidDuration,
         {}},
        {"unreadable deadline",
         nullptr,
         {.action = A::start, .until = "5pm"},
         O::commandLine,
         "invalidDuration",
         invalidDuration,
         {}},
        {"lease from the command line",
         nullptr,
         {.action = A::lease, .label = "agent", .duration = 600},
         O::commandLine,
         {},
         {},
         {"agent"},
         [](const ControlResponse&, const WakeEngine& e) {
             // For lease and runner actions the action decides the source, whatever the origin.
             // Start and toggle take their source from the origin.
             EXPECT_EQ(e.holds()[0].source, HoldSource::lease);
         }},
        {"runner from a link",
         nullptr,
         {.action = A::runner, .label = "run", .duration = 30},
         O::url,
         {},
         {},
         {"run"},
         [](const ControlResponse&, const WakeEngine& e) {
             EXPECT_EQ(e.holds()[0].source, HoldSource::runner);
         }},
        {"indefinite lease refused by the engine",
         nullptr,
         {.action = A::lease},
         O::commandLine,
         "invalidDuration",
         invalidDuration,
         {}},
        {"paused engine",
         [](WakeEngine& e) { e = emptyEngine(true); },
         {.action = A::start},
         O::url,
         "automationPaused",
         "Automation is paused. Choose Resume automation in Oculant.",
         {}},
        {"renew without id",
         nullptr,
         {.action = A::renew, .duration = 60},
         O::commandLine,
         "invalidDuration",
         invalidDuration,
         {}},
        {"renew without duration",
         [](WakeEngine& e) { startAt(e, HoldSource::lease, "l", 60); },
         {.action = A::renew, .id = UUID::random()},
         O::commandLine,
         "invalidDuration",
         invalidDuration,
         {"l"}},
        {"release unknown id",
         three,
         {.action = A::release, .id = UUID::random()},
         O::commandLine,
         "holdNotFound",
         "That hold has ended or doesn't exist.",
         {"Command line", "Other", "Command line"}},
        {"release by label",
         three,
         {.action = A::release},
         O::commandLine,
         {},
         {},
         {"Other"},
         [](const ControlResponse& r, const WakeEngine&) { EXPECT_FALSE(r.id); }},
        {"release by unknown label",
         three,
         {.action = A::release, .label = "none"},
         O::commandLine,
         "holdNotFound",
         "That hold has ended or doesn't exist.",
         {"Command line", "Other", "Command line"}},
        {"stop all", three, {.action = A::stopAll}, O::commandLine, {}, {}, {}},
        {"toggle with holds ends them",
         three,
         {.action = A::toggle},
         O::url,
         {},
         {},
         {},
         [](const ControlResponse& r, const WakeEngine&) { EXPECT_FALSE(r.id); }},
        {"toggle without holds starts one",
         nullptr,
         {.action = A::toggle, .label = "Automation link"},
         O::url,
         {},
         {},
         {"Automation link"},
         [](const ControlResponse& r, const WakeEngine& e) {
             // Toggling with no holds starts one with no end, sourced from the link origin, and
             // returns its id.
             EXPECT_EQ(r.id, e.holds()[0].id);
             EXPECT_EQ(e.holds()[0].source, HoldSource::url);
             EXPECT_FALSE(e.holds()[0].expiry);
         }},
        {"prepare update needs the app",
         lapsed,
         {.action = A::prepareUpdate},
         O::commandLine,
         "invalidRequest",
         packageText,
         {}},
        {"helper status needs the app",
         nullptr,
         {.action = A::helperStatus},
         O::commandLine,
         "invalidRequest",
         packageText,
         {}},
        {"prepare uninstall needs the app",
         nullptr,
         {.action = A::prepareUninstall},
         O::shortcut,
         "invalidRequest",
         packageText,
         {}},
        {"lid permission needs the app",
         lapsed,
         {.action = A::lidPermissionInstall},
         O::commandLine,
         "invalidRequest",
         permissionText,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine per case keeps holds and the paused state from leaking between cases.
        WakeEngine engine = emptyEngine();
        if (c.setUp)
            c.setUp(engine);
        // Every case passes utc, so clock times such as 23:00 are read in UTC.
        const auto reply = ControlRouter::handle(c.request, engine, routerNow, c.origin, utc);
        EXPECT_EQ(reply.ok, !c.code);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.message, c.message);
        // Refusals carry a snapshot too, so the labels check below applies to every case.
        ASSERT_TRUE(reply.snapshot);
        EXPECT_EQ(labels(reply), c.holdsAfter);
        EXPECT_EQ(reply.snapshot->automationPaused, engine.automationPaused());
        // The router alone never fills these fields, whether the request succeeds or fails.
        EXPECT_FALSE(reply.helper || reply.lidPermission || reply.appPID || reply.helperInstallation);
        if (c.code) {
            EXPECT_FALSE(reply.id);
        }
        if (c.check)
            c.check(reply, engine);
    }
}

TEST(ControlRouter, RenewAndReleaseByID) {
    WakeEngine engine = emptyEngine();
    const auto lease = startAt(engine, HoldSource::lease, "agent", 600);
    const auto later = routerNow.adding(100);
    // Renewing 100 seconds in sets the end to the renewal time plus 600 (routerNow + 700), not to
    // the old end plus 600.
    auto reply = ControlRouter::handle({.action = ControlAction::renew, .id = lease.id, .duration = 600},
                                       engine, later, ControlOrigin::commandLine, utc);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.id, lease.id);
    EXPECT_EQ(engine.holds()[0].expiry, later.adding(600));

    // A manual hold cannot be renewed; the engine's code and message come through.
    const auto manual = startAt(engine, HoldSource::manual, "menu", 600);
    reply = ControlRouter::handle({.action = ControlAction::renew, .id = manual.id, .duration = 60}, engine,
                                  later, ControlOrigin::commandLine, utc);
    EXPECT_EQ(reply.code, "notRenewable");

    // After the release, the reply carries no id, and only the manual hold is left in the
    // snapshot.
    reply = ControlRouter::handle({.action = ControlAction::release, .id = lease.id}, engine, later,
                                  ControlOrigin::commandLine, utc);
    EXPECT_TRUE(reply.ok);
    EXPECT_FALSE(reply.id);
    EXPECT_EQ(labels(reply), std::vector<std::string>{"menu"});
    // The released lease is the last history event, and it is recorded as stopped.
    const auto events = engine.takeHistoryEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().endReason, HoldEndReason::stopped);
}

// A lease may name the id it wants, so that asking again after a lost answer makes no second
// hold; other starts take a new id whatever they carry.
TEST(ControlRouter, ALeaseAskedAgainWithItsIdAnswersTheSameHold) {
    WakeEngine engine = emptyEngine();
    const UUID wanted = UUID::random();
    const ControlRequest lease{.action = ControlAction::lease, .id = wanted, .label = "Agent build", .duration = 600};
    auto reply = ControlRouter::handle(lease, engine, routerNow, ControlOrigin::commandLine, utc);
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.id, wanted);
    // Asked again 50 seconds later, the same lease renews in place. The end moves to routerNow +
    // 50 + 600 = routerNow + 650.
    reply = ControlRouter::handle(lease, engine, routerNow.adding(50), ControlOrigin::commandLine, utc);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.id, wanted);
    ASSERT_EQ(engine.holds().size(), 1u);
    EXPECT_EQ(engine.holds()[0].expiry, routerNow.adding(650));

    // A start that carries the same id still gets a fresh one, so the lease and this hold sit side
    // by side.
    reply = ControlRouter::handle({.action = ControlAction::start, .id = wanted, .label = "typed", .duration = 3600},
                                  engine, routerNow, ControlOrigin::commandLine, utc);
    ASSERT_TRUE(reply.ok);
    EXPECT_NE(reply.id, wanted);
    EXPECT_EQ(engine.holds().size(), 2u);

    // Released, the same lease asked once more stays ended.
    ControlRouter::handle({.action = ControlAction::release, .id = wanted}, engine, routerNow.adding(60),
                          ControlOrigin::commandLine, utc);
    reply = ControlRouter::handle(lease, engine, routerNow.adding(61), ControlOrigin::commandLine, utc);
    EXPECT_EQ(reply.code, "holdNotFound");
    EXPECT_EQ(engine.holds().size(), 1u);
}

// Without a calendar the router makes the user's from the environment handed down, and only for
// a request with an end time: every request answers as it does with that calendar handed in.
TEST(ControlRouter, WithoutACalendarRequestsAnswerAsWithTheUsersOne) {
    const UserEnvironment user{.timeZone = "Asia/Kolkata"};
    using A = ControlAction;
    const ControlRequest requests[] = {
        {.action = A::status},
        {.action = A::start, .label = "For a while", .duration = 600},
        {.action = A::start, .label = "Until tonight", .until = "23:00"},
        {.action = A::start, .label = "Until the afternoon", .until = "5pm"},
        {.action = A::start, .until = "25:00"},
        {.action = A::start, .duration = 60, .until = "23:00"},
        {.action = A::toggle, .label = "Toggled"},
        {.action = A::release, .label = "For a while"},
        {.action = A::stopAll},
    };
    // Both engines see the same requests in the same order. Later requests therefore meet whatever
    // holds the earlier ones left, and the comparison covers refusals as well as successes.
    WakeEngine lazy = emptyEngine();
    WakeEngine given = emptyEngine();
    const auto expiries = [](const WakeEngine& engine) {
        std::vector<std::pair<std::string, std::optional<Date>>> result;
        for (const auto& hold : engine.holds())
            result.emplace_back(hold.label, hold.expiry);
        return result;
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(std::string(rawValue(request.action)) + " " + request.until.value_or(""));
        const auto withoutCalendar =
            ControlRouter::handle(request, lazy, routerNow, ControlOrigin::commandLine, user);
        const auto withCalendar =
            ControlRouter::handle(request, given, routerNow, ControlOrigin::commandLine, Calendar::of(user));
        EXPECT_EQ(withoutCalendar.ok, withCalendar.ok);
        EXPECT_EQ(withoutCalendar.code, withCalendar.code);
        EXPECT_EQ(withoutCalendar.message, withCalendar.message);
        // Hold ids are random per engine, so only whether an id is present is compared.
        EXPECT_EQ(withoutCalendar.id.has_value(), withCalendar.id.has_value());
        EXPECT_EQ(expiries(lazy), expiries(given));
        // Read in that zone, not in UTC: 23:00 there is 17:30 UTC.
        if (request.label == "Until tonight") {
            // At routerNow it is already past 03:00 on the next day in that zone. 23:00 there is
            // therefore 17:30 UTC that day, which is 69,400 seconds after routerNow.
            EXPECT_EQ(lazy.holds().back().expiry, Date::fromUnix(1'700'069'400));
        }
    }
}
