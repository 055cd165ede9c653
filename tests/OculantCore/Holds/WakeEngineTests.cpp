/*
 * Exercises WakeEngine, the in-memory model of wake holds. Each test builds an engine from a
 * snapshot, a clock reading, a power state, a battery floor and an AC flag, either through
 * makeEngine or the constructor. It then drives the engine with start, stop, tick, renew, extend,
 * power updates, user-switch suspension and restore, and reads back holds, desired state,
 * attention, history events and the revision. Tests share only the fixed clock engineNow and the
 * helpers in the anonymous namespace, and many drain the history after setup so later checks see
 * only the step under test. The last test runs thousands of random operations to check that an
 * unchanged revision means unchanged readable state.
 */
#include "OculantCore/Holds/WakeEngine.h"
#include "OculantPlatform/Foundation/Graphemes.h"

#include "OculantCore/Holds/StateStore.h"
#include "support/TempDir.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <set>

using namespace oculant;

namespace {

// Fixed clock reading every test starts from; later times are made with adding, so expected
// expiries are exact offsets in seconds from here.
const Date engineNow{800'000'000};

// Builds an engine with no saved holds. The defaults give a default power state, no battery floor,
// the floor also applied on AC, and automation not paused, so a test names only what it varies.
WakeEngine makeEngine(PowerState power = {}, std::optional<int> floor = std::nullopt, bool ignoresAC = false,
                      bool paused = false) {
    // Argument order is snapshot (holds, paused flag), clock, power, floor, ignores-AC flag; the
    // direct constructor calls in later tests follow the same order.
    return WakeEngine(EngineSnapshot{{}, paused}, engineNow, power, floor, ignoresAC);
}

// The parts of a start that tests vary; the rest is a hold labelled "Build" without display or
// closed-lid wishes.
struct StartOptions {
    HoldSource source = HoldSource::cli;
    // One timed hour by default; nullopt asks for an indefinite hold, which the cases below show
    // lease and runner sources refuse.
    std::optional<double> duration = 3600;
    bool lowPowerOverride = false;
    bool batteryOverride = false;
};

// Starts a hold at engineNow unless another time is given and returns the hold the engine made,
// whose id is what later stop, renew and extend calls need.
Hold start(WakeEngine& engine, StartOptions o = {}, Date at = engineNow) {
    return engine.start({.source = o.source,
                         .label = "Build",
                         .duration = o.duration,
                         .lowPowerOverride = o.lowPowerOverride,
                         .batteryOverride = o.batteryOverride},
                        at);
}

// Turns a refused start into its code and an accepted one into nullopt, so table cases compare one
// value; exceptions other than WakeError are not caught and fail the test.
std::optional<WakeError::Code> startError(WakeEngine& engine, StartOptions o) {
    try {
        start(engine, o);
        return std::nullopt;
    } catch (const WakeError& e) {
        return e.code();
    }
}

using Events = std::vector<std::pair<HoldEventKind, std::optional<HoldEndReason>>>;

// Drains the history queue and keeps only kind and end reason, so comparisons ignore ids and
// times; because taking empties the queue, a second call sees only events queued after the first.
Events kinds(WakeEngine& engine) {
    Events result;
    for (const auto& event : engine.takeHistoryEvents())
        result.emplace_back(event.kind, event.endReason);
    return result;
}

} // namespace

// The cases pin the order of the start guards: pause is checked first, then the duration, then the
// battery floor, then Low Power Mode, so each earlier failure hides the later ones.
TEST(WakeEngine, StartGuardsRunInOrder) {
    using C = WakeError::Code;
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        PowerState power;
        std::optional<int> floor;
        bool ignoresAC;
        bool paused;
        StartOptions options;
        std::optional<C> expected;
    };
    // From how the cases use them, the PowerState fields are: on battery, charge percent (nullopt
    // when unknown), and Low Power Mode.
    const PowerState battery19{true, 19, false};
    const PowerState battery20{true, 20, false};
    const PowerState ac19{false, 19, false};
    const PowerState lowPower{false, std::nullopt, true};
    const PowerState lowBoth{true, 5, true};
    // Worked bounds: at 20% with floor 20 the start is allowed and at 19% refused, so only a
    // charge strictly below the floor bites. 315,576,000 seconds is accepted and one second more
    // refused. On AC at 19% the floor still bites unless ignoresAC is set, while an unknown
    // percent never trips it.
    const Case cases[] = {
        {"paused refuses cli", {}, {}, false, true, {}, C::automationPaused},
        {"paused allows manual", {}, {}, false, true, {.source = HoldSource::manual}, std::nullopt},
        {"paused beats bad duration", {}, {}, false, true, {.duration = -1}, C::automationPaused},
        {"zero", {}, {}, false, false, {.duration = 0}, C::invalidDuration},
        {"negative", {}, {}, false, false, {.duration = -5}, C::invalidDuration},
        {"nan", {}, {}, false, false, {.duration = nan}, C::invalidDuration},
        {"infinite", {}, {}, false, false, {.duration = inf}, C::invalidDuration},
        {"over ten years", {}, {}, false, false, {.duration = 315'576'001}, C::invalidDuration},
        {"ten years", {}, {}, false, false, {.duration = 315'576'000}, std::nullopt},
        {"indefinite lease", {}, {}, false, false, {.source = HoldSource::lease, .duration = {}}, C::invalidDuration},
        {"indefinite runner", {}, {}, false, false, {.source = HoldSource::runner, .duration = {}}, C::invalidDuration},
        {"indefinite url", {}, {}, false, false, {.source = HoldSource::url, .duration = {}}, std::nullopt},
        {"battery at floor", battery20, 20, false, false, {}, std::nullopt},
        {"battery below floor", battery19, 20, false, false, {}, C::lowBattery},
        {"battery override", battery19, 20, false, false, {.batteryOverride = true}, std::nullopt},
        {"ac ignored", ac19, 20, true, false, {}, std::nullopt},
        {"ac not ignored", ac19, 20, false, false, {}, C::lowBattery},
        {"unknown percent", PowerState{true, std::nullopt, false}, 20, false, false, {}, std::nullopt},
        {"no floor", battery19, std::nullopt, false, false, {}, std::nullopt},
        {"bad duration beats battery", battery19, 20, false, false, {.duration = 0}, C::invalidDuration},
        {"low power mode", lowPower, {}, false, false, {}, C::lowPowerMode},
        {"low power override", lowPower, {}, false, false, {.lowPowerOverride = true}, std::nullopt},
        {"battery beats low power", lowBoth, 20, false, false, {}, C::lowBattery},
        {"battery override then low power", lowBoth, 20, false, false, {.batteryOverride = true}, C::lowPowerMode},
    };
    for (const auto& c : cases) {
        // A fresh engine per case, so each case sees no holds left from the one before.
        auto engine = makeEngine(c.power, c.floor, c.ignoresAC, c.paused);
        engine.takeHistoryEvents();
        EXPECT_EQ(startError(engine, c.options), c.expected) << c.name;
        // A refused start must leave no hold; an accepted one leaves exactly one.
        EXPECT_EQ(engine.holds().size(), c.expected ? 0u : 1u) << c.name;
    }
}

// Every hold's label, from whichever entry point, is bounded in bytes too: a label of one letter
// under 32,000 combining marks (one character of 64 KB) cannot keep that character, so that the
// holds file of a few hundred such holds stays far below what its reader takes. A label that
// would keep nothing at all is refused rather than stored empty; one with whole characters
// before the long one keeps them.
TEST(WakeEngine, ALabelIsBoundedInBytesAsWellAsInCharacters) {
    auto engine = makeEngine();
    // One letter followed by 32,000 two-byte combining marks is a single character of 64,001
    // bytes, so even the first character is over the byte bound.
    std::string piledUp = "a";
    for (int i = 0; i < 32'000; ++i)
        piledUp += "\xCC\x81"; // U+0301
    try {
        engine.start({.source = HoldSource::cli, .label = piledUp, .duration = 90}, engineNow);
        ADD_FAILURE() << "a label of one overlong character was taken";
    } catch (const WakeError& error) {
        EXPECT_EQ(error.code(), WakeError::Code::labelTooLong);
        EXPECT_EQ(std::string(error.what()), "The label's first character is longer than 8 KiB, so nothing of it "
                                             "could be kept. Use a shorter label.");
    }
    // The refused start stored nothing, not even an empty-labelled hold.
    EXPECT_TRUE(engine.holds().empty());
    // With "Build " in front, the bound keeps the whole characters before the long one, space
    // included, and drops the long one whole rather than splitting it.
    const Hold after = engine.start({.source = HoldSource::url, .label = "Build " + piledUp, .duration = 90}, engineNow);
    EXPECT_EQ(after.label, "Build ");
    EXPECT_LE(after.label.size(), maximumBoundedTextBytes);
    // An empty label is still a label of its own.
    EXPECT_EQ(engine.start({.source = HoldSource::cli, .label = "", .duration = 90}, engineNow).label, "");
}

TEST(WakeEngine, StartMakesTheHold) {
    auto engine = makeEngine();
    std::string label;
    // 250 two-byte characters make 500 bytes.
    for (int i = 0; i < 250; ++i)
        label += "\xC3\xA9"; // é, two bytes
    const Hold hold = engine.start({.source = HoldSource::url,
                                    .label = label,
                                    .duration = 90,
                                    .displayAwake = true,
                                    .lowPowerOverride = true,
                                    .batteryOverride = true,
                                    .closedLid = true},
                                   engineNow);
    // 400 bytes is 200 characters, far below the byte bound, so the cut here comes from a
    // character limit and lands between whole two-byte characters.
    EXPECT_EQ(hold.label.size(), 400u);
    EXPECT_EQ(hold.createdAt, engineNow);
    // The expiry is the start time plus the duration.
    EXPECT_EQ(hold.expiry, engineNow.adding(90));
    EXPECT_TRUE(hold.displayAwake);
    // Overrides and closed-lid wishes that were asked for are stored as true; a start that does
    // not ask leaves them unset rather than false, as the plain hold shows.
    EXPECT_EQ(hold.batteryOverride, true);
    EXPECT_EQ(hold.closedLid, true);
    const Hold plain = start(engine);
    EXPECT_FALSE(plain.batteryOverride.has_value());
    EXPECT_FALSE(plain.closedLid.has_value());
    EXPECT_NE(hold.id, plain.id);
    // A single hold that asks for the display and the closed lid is enough to set every field of
    // the desired state.
    EXPECT_EQ(engine.desiredState(), (DesiredState{true, true, true}));
}

TEST(WakeEngine, RefusedStartStillExpiresHolds) {
    auto engine = makeEngine();
    const Hold old = start(engine, {.duration = 10});
    engine.takeHistoryEvents();
    // The start at +13 is refused for its zero duration, yet the tick it runs first has already
    // ended the hold that expired at +10.
    EXPECT_THROW(engine.start({.source = HoldSource::cli, .label = "x", .duration = 0}, engineNow.adding(13)),
                 WakeError);
    const auto events = engine.takeHistoryEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].endReason, HoldEndReason::expired);
    EXPECT_EQ(events[0].at, engineNow.adding(10)); // the expiry, not the tick
    EXPECT_EQ(events[0].hold.id, old.id);
    EXPECT_TRUE(engine.holds().empty());
}

// Three holds: one expiring at +10, one at +20 and one indefinite.
TEST(WakeEngine, TickEndsHoldsAtOrPastExpiryOnly) {
    auto engine = makeEngine();
    start(engine, {.duration = 10});
    start(engine, {.duration = 20});
    start(engine, {.duration = {}});
    engine.takeHistoryEvents();
    // A tick exactly at the first expiry ends that hold, so "at" counts as past, and the other two
    // stay.
    engine.tick(engineNow.adding(10));
    EXPECT_EQ(engine.holds().size(), 2u);
    // A far-future tick ends the second timed hold; the indefinite one never expires.
    engine.tick(engineNow.adding(1e9));
    ASSERT_EQ(engine.holds().size(), 1u);
    EXPECT_FALSE(engine.holds()[0].expiry.has_value());
    // One ended event for each timed hold.
    EXPECT_EQ(kinds(engine).size(), 2u);
}

TEST(WakeEngine, EventQueueKeepsTheNewest1024) {
    auto engine = makeEngine();
    std::vector<UUID> ids;
    // Each start queues one started event, 1100 in all.
    for (int i = 0; i < 1100; ++i)
        ids.push_back(start(engine).id);
    // The queue holds at most 1024 and drops the oldest: 1100 − 1024 = 76, so the first kept event
    // is hold 76's and the last is hold 1099's.
    EXPECT_EQ(engine.queuedEventCount(), 1024u);
    const auto events = engine.takeHistoryEvents();
    ASSERT_EQ(events.size(), 1024u);
    EXPECT_EQ(events.front().hold.id, ids[76]);
    EXPECT_EQ(events.back().hold.id, ids[1099]);
    EXPECT_EQ(engine.queuedEventCount(), 0u);
}

TEST(WakeEngine, StopStopAllAndQuit) {
    auto engine = makeEngine();
    const Hold a = start(engine);
    start(engine);
    engine.takeHistoryEvents();
    // Stopping an id that is not live changes nothing and queues no event.
    engine.stop(UUID::random(), HoldEndReason::stopped, engineNow);
    EXPECT_EQ(engine.holds().size(), 2u);
    EXPECT_TRUE(kinds(engine).empty());
    engine.stop(a.id, HoldEndReason::stopped, engineNow);
    EXPECT_EQ(engine.holds().size(), 1u);
    EXPECT_EQ(kinds(engine), (Events{{HoldEventKind::ended, HoldEndReason::stopped}}));
    // A single stop does not pause automation.
    EXPECT_FALSE(engine.automationPaused());

    // quit ends the remaining hold without pausing.
    engine.quit(HoldEndReason::quit, engineNow);
    EXPECT_TRUE(engine.holds().empty());
    EXPECT_FALSE(engine.automationPaused());
    engine.stopAll(HoldEndReason::stopped, engineNow);
    // stopAll pauses even when nothing is left to stop.
    EXPECT_TRUE(engine.automationPaused()); // even with nothing to stop
    // The one event is quit's ending of the remaining hold; stopAll on an empty engine adds none.
    EXPECT_EQ(kinds(engine).size(), 1u);
    engine.resumeAutomation();
    EXPECT_FALSE(engine.automationPaused());
}

// Views pass ids straight out of holds(); the operations' own tick replaces that storage before
// the id is compared (the sanitizer build reports the stale read if an id is taken by reference).
TEST(WakeEngine, IdsReadFromTheHoldsStayValidWhileTheOperationChangesThem) {
    auto engine = makeEngine();
    start(engine, {.duration = 10});
    const Hold kept = start(engine);
    const Hold other = start(engine);
    const Date later = engineNow.adding(20);

    // At +20 the tick inside extend first ends the 10-second hold, replacing the storage the id
    // was read from. The extension must then find the kept hold by that id, which has moved to
    // index 0.
    engine.extend(engine.holds()[1].id, 60, later); // the tick drops the first hold first
    ASSERT_EQ(engine.holds().size(), 2u);
    EXPECT_EQ(engine.holds()[0].id, kept.id);
    // Extending adds to the old expiry: the kept hold's hour plus 60 seconds.
    EXPECT_EQ(engine.holds()[0].expiry, kept.expiry->adding(60));

    engine.setDisplayAwake(engine.holds()[0].id, true);
    EXPECT_TRUE(engine.holds()[0].displayAwake);
    // stop also runs its own tick before matching the id; the hold at index 0 is removed and the
    // other one remains.
    engine.stop(engine.holds()[0].id, HoldEndReason::stopped, later);
    ASSERT_EQ(engine.holds().size(), 1u);
    EXPECT_EQ(engine.holds()[0].id, other.id);
}

TEST(WakeEngine, PowerUpdateEndsForbiddenHoldsAndSetsAttention) {
    // Floor 20, applied on AC too.
    auto engine = makeEngine({}, 20, false);
    start(engine);
    const Hold lowPowerOK = start(engine, {.lowPowerOverride = true});
    const Hold batteryOK = start(engine, {.batteryOverride = true});
    engine.takeHistoryEvents();

    // Low Power Mode with no percent: the plain hold and the battery-override hold both end for
    // Low Power Mode, and only the hold with the Low Power override survives.
    engine.updatePower({false, std::nullopt, true}, engineNow);
    EXPECT_EQ(engine.attention(), "Stopped: Low Power Mode. Use an explicit override to continue.");
    EXPECT_EQ(engine.holds().size(), 1u);
    EXPECT_EQ(engine.holds()[0].id, lowPowerOK.id);
    EXPECT_EQ(kinds(engine), (Events{{HoldEventKind::ended, HoldEndReason::lowPowerMode},
                                                        {HoldEventKind::ended, HoldEndReason::lowPowerMode}}));
    (void)batteryOK;

    // A reading that ends nothing keeps the attention.
    engine.updatePower({false, std::nullopt, false}, engineNow);
    EXPECT_TRUE(engine.attention().has_value());

    // Both rules due: the battery wins for every hold without the battery override.
    auto both = makeEngine({}, 20, false);
    start(both);
    start(both, {.batteryOverride = true});
    start(both, {.lowPowerOverride = true, .batteryOverride = true});
    both.takeHistoryEvents();
    // On battery at 7% under floor 20 with Low Power Mode on, the plain hold ends for low battery,
    // the battery-override hold ends for Low Power Mode, and only the hold with both overrides
    // stays. Events follow the order of the holds.
    both.updatePower({true, 7, true}, engineNow);
    EXPECT_EQ(both.attention(), "Stopped: battery 7%.");
    EXPECT_EQ(kinds(both), (Events{{HoldEventKind::ended, HoldEndReason::lowBattery},
                                                    {HoldEventKind::ended, HoldEndReason::lowPowerMode}}));
    EXPECT_EQ(both.holds().size(), 1u);
    // Holds ended by power rules do not pause automation.
    EXPECT_FALSE(both.automationPaused());

    // Only Low Power Mode ended holds, but the floor bites: the battery text is used.
    auto mixed = makeEngine({}, 20, false);
    start(mixed, {.batteryOverride = true});
    // The only hold has the battery override, so it ends for Low Power Mode; still, 10% is below
    // the floor, and the attention text names the battery.
    mixed.updatePower({true, 10, true}, engineNow);
    EXPECT_EQ(mixed.attention(), "Stopped: battery 10%.");

    // A successful start clears attention.
    start(mixed, {.lowPowerOverride = true, .batteryOverride = true});
    EXPECT_FALSE(mixed.attention().has_value());
}

TEST(WakeEngine, RenewAndExtend) {
    using C = WakeError::Code;
    auto engine = makeEngine();
    const Hold lease = start(engine, {.source = HoldSource::lease, .duration = 600});
    const Hold manual = start(engine, {.source = HoldSource::manual, .duration = 600});
    const Hold forever = start(engine, {.duration = {}});
    engine.takeHistoryEvents();

    // Renewing sets the expiry to the renewal time plus the duration: 5 + 30 = +35, shorter than
    // the +600 it had. Renewals queue no event.
    engine.renew(lease.id, 30, engineNow.adding(5));
    EXPECT_EQ(engine.holds()[0].expiry, engineNow.adding(35)); // may shorten
    EXPECT_TRUE(engine.takeHistoryEvents().empty());

    auto renewError = [&](const UUID& id, double duration) -> std::optional<C> {
        try {
            engine.renew(id, duration, engineNow.adding(6));
            return std::nullopt;
        } catch (const WakeError& e) {
            return e.code();
        }
    };
    // Manual holds cannot be renewed; unknown ids give holdNotFound.
    EXPECT_EQ(renewError(manual.id, 30), C::notRenewable);
    EXPECT_EQ(renewError(UUID::random(), 30), C::holdNotFound);
    // An unknown id with a zero duration reports the duration, so the duration is checked before
    // the hold is looked up.
    EXPECT_EQ(renewError(UUID::random(), 0), C::invalidDuration);

    auto extendError = [&](const UUID& id, double by) -> std::optional<C> {
        try {
            engine.extend(id, by, engineNow.adding(6));
            return std::nullopt;
        } catch (const WakeError& e) {
            return e.code();
        }
    };
    // Indefinite holds cannot be extended.
    EXPECT_EQ(extendError(forever.id, 60), C::notTimed);
    EXPECT_EQ(extendError(UUID::random(), 60), C::holdNotFound);
    EXPECT_EQ(extendError(manual.id, -1), C::invalidDuration);
    // The full ten-year amount is accepted even though the new expiry lies 600 seconds beyond ten
    // years from now; the duration bound applies to the amount added, not the resulting span.
    EXPECT_EQ(extendError(manual.id, 315'576'000), std::nullopt);
    EXPECT_EQ(engine.holds()[1].expiry, engineNow.adding(600 + 315'576'000)); // added to the old expiry
    const auto events = engine.takeHistoryEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, HoldEventKind::extended);
    // Unlike renew, extend queues an extended event carrying the new expiry.
    EXPECT_EQ(events[0].hold.expiry, engineNow.adding(600 + 315'576'000));

    // Paused: renewals are refused before the duration is looked at; extending still works.
    engine.stopAll(HoldEndReason::stopped, engineNow.adding(7));
    // A separate engine that starts paused; a manual hold is the one source a paused engine
    // accepts, as the guard table shows.
    auto paused = makeEngine({}, {}, false, true);
    const Hold kept = start(paused, {.source = HoldSource::manual});
    try {
        // The duration of -1 is invalid, but the pause is reported, so the pause check comes first
        // for renewals.
        paused.renew(kept.id, -1, engineNow);
        FAIL();
    } catch (const WakeError& e) {
        EXPECT_EQ(e.code(), C::automationPaused);
    }
    // Extension is not a guarded automation step and works while paused.
    EXPECT_NO_THROW(paused.extend(kept.id, 60, engineNow));
}

TEST(WakeEngine, AStartAskedAgainWithItsIdMakesOneHold) {
    using C = WakeError::Code;
    auto engine = makeEngine();
    const UUID id = UUID::random();
    // Starts a lease under a chosen id; a repeated ask with that id is what the test checks.
    const auto lease = [&](const UUID& wanted, Date at, HoldSource source = HoldSource::lease) {
        return engine.start({.source = source, .label = "Agent build", .duration = 600, .id = wanted}, at);
    };
    const auto leaseError = [&](const UUID& wanted, Date at, HoldSource source = HoldSource::lease)
        -> std::optional<C> {
        try {
            lease(wanted, at, source);
            return std::nullopt;
        } catch (const WakeError& e) {
            return e.code();
        }
    };

    // The first ask makes the hold under the id given; asking again renews that same hold.
    EXPECT_EQ(lease(id, engineNow).id, id);
    const Hold again = lease(id, engineNow.adding(100));
    EXPECT_EQ(again.id, id);
    // The second ask at +100 renews rather than duplicates: 100 + 600 = +700.
    EXPECT_EQ(again.expiry, engineNow.adding(700));
    ASSERT_EQ(engine.holds().size(), 1u);
    // Only one started event: the renewal added none.
    EXPECT_EQ(kinds(engine), (Events{{HoldEventKind::started, std::nullopt}}));

    // A hold of another source under that id is not taken over.
    const Hold typed = start(engine);
    // A cli hold's id given to a lease ask is refused, not renewed or replaced.
    EXPECT_EQ(leaseError(typed.id, engineNow), C::notRenewable);

    // Once ended, whether stopped or run out, the id is not started again.
    engine.stop(id, HoldEndReason::stopped, engineNow.adding(200));
    // After a stop, the same id is refused instead of making a new hold.
    EXPECT_EQ(leaseError(id, engineNow.adding(201)), C::holdNotFound);
    const UUID runsOut = lease(UUID::random(), engineNow.adding(300)).id;
    // The lease started at +300 expires at +900; the start at +900 ticks first, ending it, so its
    // id is already among the ended ones.
    EXPECT_EQ(leaseError(runsOut, engineNow.adding(900)), C::holdNotFound);
    EXPECT_EQ(engine.holds().size(), 1u); // the typed hold alone

    // Ids ended long before are forgotten: the memory is bounded.
    for (std::size_t i = 0; i < WakeEngine::endedIDLimit; ++i)
        engine.stop(lease(UUID::random(), engineNow.adding(1000)).id, HoldEndReason::stopped, engineNow.adding(1000));
    // Now forgotten, the first id makes a new hold again.
    EXPECT_EQ(lease(id, engineNow.adding(1001)).id, id);
}

TEST(WakeEngine, ExpiriesStopAtTheLatestDateTheHoldsFileReads) {
    // Close enough to the bound that one more maximal duration would pass it.
    const Date late = latestStoredDate.adding(-60);
    struct Case {
        const char* name;
        Date at;
        std::function<void(WakeEngine&, Date)> act;
        Date expected;
    };
    // Starts a one-hour hold and extends it by the maximal duration the given number of times.
    const auto extendTimes = [](int times) {
        return [times](WakeEngine& engine, Date at) {
            const Hold hold = engine.start({.source = HoldSource::cli, .label = "Build", .duration = 3600}, at);
            for (int i = 0; i < times; ++i)
                engine.extend(hold.id, maximumHoldDuration, at);
        };
    };
    // Twice stays exact because the sum is still below the bound; 1100 extensions, a maximal
    // start, a maximal renewal or a maximal extension near the bound all stop at latestStoredDate
    // rather than going past it.
    const Case cases[] = {
        {"extended twice stays exact", engineNow, extendTimes(2), engineNow.adding(3600 + 2 * maximumHoldDuration)},
        {"extended past the bound", engineNow, extendTimes(1100), latestStoredDate},
        {"started near the bound", late,
         [](WakeEngine& engine, Date at) {
             engine.start({.source = HoldSource::cli, .label = "Build", .duration = maximumHoldDuration}, at);
         },
         latestStoredDate},
        {"renewed near the bound", late,
         [](WakeEngine& engine, Date at) {
             const Hold lease = engine.start({.source = HoldSource::lease, .label = "Build", .duration = 30}, at);
             engine.renew(lease.id, maximumHoldDuration, at);
         },
         latestStoredDate},
        {"extended near the bound", late, extendTimes(1), latestStoredDate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built directly so the clock can be the late date instead of engineNow.
        WakeEngine engine(EngineSnapshot{}, c.at, {}, std::nullopt, false);
        c.act(engine, c.at);
        ASSERT_EQ(engine.holds().size(), 1u);
        EXPECT_EQ(engine.holds()[0].expiry, c.expected);

        // What was written reads back at the next start.
        test::TempDir state;
        const StateStore store(state.path());
        store.save(engine.snapshot());
        EngineSnapshot saved;
        ASSERT_NO_THROW(saved = store.load());
        ASSERT_EQ(saved.holds.size(), 1u);
        EXPECT_EQ(saved.holds[0].expiry, c.expected);
    }
}

TEST(WakeEngine, RenewRespectsPowerRules) {
    auto engine = makeEngine({}, 20);
    // A runner hold without the battery override, and one with it, both 30 seconds.
    const Hold lease = start(engine, {.source = HoldSource::runner, .duration = 30});
    const Hold overridden = start(engine, {.source = HoldSource::runner, .duration = 30, .batteryOverride = true});
    engine.setBatteryFloor(50);
    // On battery at 60% with floor 50 nothing is ended.
    engine.updatePower({true, 60, false}, engineNow);
    engine.setBatteryFloor(80); // the floor now bites without a power update
    // Raising the floor to 80 puts 60% below it; the renewal checks the floor against the last
    // power reading and refuses.
    EXPECT_THROW(engine.renew(lease.id, 30, engineNow), WakeError);
    // The refused renewal leaves the old expiry.
    EXPECT_EQ(engine.holds()[0].expiry, engineNow.adding(30)); // unchanged
    // The override hold renews despite the floor.
    EXPECT_NO_THROW(engine.renew(overridden.id, 60, engineNow));
}

TEST(WakeEngine, FlagsAndReleasableHolds) {
    auto engine = makeEngine();
    const Hold manual =
        engine.start({.source = HoldSource::manual, .label = "Build", .duration = 60}, engineNow);
    const Hold cli = engine.start({.source = HoldSource::cli, .label = "Build", .duration = 60}, engineNow);
    // Same text as the cli hold but in lower case, so label matching can be seen to respect case.
    engine.start({.source = HoldSource::cli, .label = "build", .duration = 60}, engineNow);
    engine.setDisplayAwake(cli.id, true);
    engine.setClosedLid(cli.id, true);
    EXPECT_EQ(engine.desiredState(), (DesiredState{true, true, true}));
    engine.setClosedLid(cli.id, false);
    // Clearing the closed-lid wish leaves it unset, not false.
    EXPECT_FALSE(engine.holds()[1].closedLid.has_value());
    engine.setClosedLid(manual.id, true);
    // Clears closed-lid wishes on every hold, manual ones included.
    engine.clearClosedLidRequests();
    EXPECT_FALSE(engine.desiredState().closedLid);
    engine.setDisplayAwake(UUID::random(), true); // unknown: nothing happens

    // Of the three holds only the cli "Build" one is returned: the manual one is left out and
    // "build" differs in case.
    const auto named = engine.releasableHolds("Build");
    ASSERT_EQ(named.size(), 1u); // manual holds are never released by label; the case must match
    EXPECT_EQ(named[0].id, cli.id);
    // Looking up by id does release the manual hold; an unknown id gives false.
    EXPECT_TRUE(engine.releasableHold(manual.id));
    EXPECT_FALSE(engine.releasableHold(UUID::random()));
}

TEST(WakeEngine, LabelsCompareAsTextNotAsBytes) {
    // "Café" with a precomposed é and with e + U+0301 are the same characters.
    const std::string composed = "Caf\xC3\xA9";
    const std::string decomposed = "Cafe\xCC\x81";
    auto engine = makeEngine();
    const Hold hold =
        engine.start({.source = HoldSource::cli, .label = decomposed, .duration = 60}, engineNow);
    const auto named = engine.releasableHolds(composed);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].id, hold.id);
    EXPECT_TRUE(engine.releasableHolds("caf\xC3\xA9").empty()); // the case still has to match
    // "Cafe" without the mark is different text: the combining mark is part of the character.
    EXPECT_TRUE(engine.releasableHolds("Cafe").empty());

    // A live AppleScript hold covers a returning one whose label is the same text.
    auto restoring = makeEngine();
    // An indefinite AppleScript hold with the composed label.
    restoring.start({.source = HoldSource::appleScript, .label = composed}, engineNow);
    Hold candidate;
    candidate.id = UUID::random();
    candidate.source = HoldSource::appleScript;
    candidate.label = decomposed;
    candidate.createdAt = engineNow;
    // The candidate has no expiry either, and its decomposed label is the same text, so the live
    // hold covers it and nothing is added.
    restoring.restore({candidate}, engineNow);
    EXPECT_EQ(restoring.holds().size(), 1u);
}

TEST(WakeEngine, UserSwitchCapturesAndRestores) {
    struct Case {
        bool pausedBefore;
        bool pausedAfterReturn;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        auto engine = makeEngine({}, {}, false, c.pausedBefore);
        // An indefinite manual hold, the one that survives the switch.
        const Hold manual = start(engine, {.source = HoldSource::manual, .duration = {}});
        if (!c.pausedBefore)
            start(engine, {.source = HoldSource::trigger});
        const size_t live = engine.holds().size();
        engine.takeHistoryEvents();

        // Capture on, nothing excluded: every live hold ends for userSwitch and automation pauses.
        engine.suspendForUserSwitch(true, {}, engineNow);
        EXPECT_TRUE(engine.holds().empty());
        EXPECT_TRUE(engine.automationPaused());
        const auto ended = engine.takeHistoryEvents();
        EXPECT_EQ(ended.size(), live);
        for (const auto& event : ended)
            EXPECT_EQ(event.endReason, HoldEndReason::userSwitch);
        ASSERT_TRUE(engine.userReturnRestoration().has_value());
        // Only the manual hold is captured.
        ASSERT_EQ(engine.userReturnRestoration()->holds.size(), 1u);
        // A captured hold can still be released by id though it is not live.
        EXPECT_TRUE(engine.releasableHold(manual.id));

        // Returning at +60 brings back the manual hold under its own id and restores the pause
        // state from before the switch.
        const auto restoration = engine.resumeAfterUserReturn(engineNow.adding(60));
        ASSERT_TRUE(restoration.has_value());
        EXPECT_EQ(restoration->wasPaused, c.pausedBefore);
        ASSERT_EQ(engine.holds().size(), 1u);
        EXPECT_EQ(engine.holds()[0].id, manual.id);
        EXPECT_EQ(engine.automationPaused(), c.pausedAfterReturn);
        EXPECT_FALSE(engine.userReturnRestoration().has_value());
        // The restoration is used once; a second return finds nothing.
        EXPECT_FALSE(engine.resumeAfterUserReturn(engineNow).has_value());
    }
}

TEST(WakeEngine, SecondSuspensionAppendsAndKeepsFirstPause) {
    auto engine = makeEngine();
    const Hold first = start(engine);
    const Hold excluded = start(engine);
    // The excluded hold is ended but not captured.
    engine.suspendForUserSwitch(true, {excluded.id}, engineNow);
    ASSERT_EQ(engine.userReturnRestoration()->holds.size(), 1u);
    EXPECT_FALSE(engine.userReturnRestoration()->wasPaused);
    // Started while paused, so manual is the source that gets through.
    const Hold second = start(engine, {.source = HoldSource::manual});
    // A second capture appends to the first restoration instead of replacing it.
    engine.suspendForUserSwitch(true, {}, engineNow);
    const auto& captured = engine.userReturnRestoration()->holds;
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].id, first.id);
    EXPECT_EQ(captured[1].id, second.id);
    // wasPaused keeps the value from the first suspension, not the pause the first suspension
    // caused.
    EXPECT_FALSE(engine.userReturnRestoration()->wasPaused);

    // Stopping a captured hold removes it from the restoration, which stays even when empty.
    engine.stop(first.id, HoldEndReason::stopped, engineNow);
    engine.stop(second.id, HoldEndReason::stopped, engineNow);
    ASSERT_TRUE(engine.userReturnRestoration().has_value());
    EXPECT_TRUE(engine.userReturnRestoration()->holds.empty());

    // Suspension without capture drops the restoration.
    engine.suspendForUserSwitch(false, {}, engineNow);
    EXPECT_FALSE(engine.userReturnRestoration().has_value());
}

TEST(WakeEngine, RestoreSkipsCoveredAppleScriptHolds) {
    const Date five = engineNow.adding(5 * 3600);
    const Date six = engineNow.adding(6 * 3600);
    Hold candidate;
    candidate.id = UUID::random();
    candidate.source = HoldSource::appleScript;
    candidate.label = "Build";
    candidate.createdAt = engineNow;
    // The candidate ends at six hours and asks for the closed lid.
    candidate.expiry = six;
    candidate.closedLid = true;

    struct Case {
        const char* name;
        std::optional<Date> liveExpiry;
        bool restored;
    };
    // A live indefinite hold covers it, one ending at five hours does not, and one ending at six
    // hours also covers it, so a live hold covers when it lasts at least as long.
    for (const Case c : {Case{"live indefinite covers", std::nullopt, false},
                         Case{"live ends earlier", five, true}, Case{"live ends same time", six, false}}) {
        auto engine = makeEngine();
        engine.start(
            {.source = HoldSource::appleScript,
             .label = "Build",
             .duration = c.liveExpiry ? std::optional(c.liveExpiry->since(engineNow)) : std::nullopt},
            engineNow);
        engine.takeHistoryEvents();
        engine.restore({candidate, candidate}, engineNow);
        EXPECT_EQ(engine.holds().size(), c.restored ? 2u : 1u) << c.name;
        if (c.restored) {
            // A restored hold keeps its id but not its closed-lid wish.
            EXPECT_FALSE(engine.holds()[1].closedLid.has_value()) << c.name;
            EXPECT_EQ(engine.holds()[1].id, candidate.id);
            EXPECT_EQ(engine.takeHistoryEvents().size(), 1u) << c.name; // given twice, back once
        }
    }

    // Expired and trigger holds never come back; power rules apply at once.
    auto engine = makeEngine({false, std::nullopt, true});
    Hold expired = candidate;
    expired.id = UUID::random();
    expired.source = HoldSource::cli;
    // Expiry equal to now counts as expired and is not brought back.
    expired.expiry = engineNow;
    Hold trigger = expired;
    trigger.id = UUID::random();
    trigger.source = HoldSource::trigger;
    trigger.expiry = six;
    Hold forbidden = trigger;
    forbidden.id = UUID::random();
    forbidden.source = HoldSource::cli;
    // Only the cli hold is restored, producing a started event, and the power rules end it at once
    // for Low Power Mode.
    engine.restore({expired, trigger, forbidden}, engineNow);
    EXPECT_TRUE(engine.holds().empty());
    EXPECT_EQ(kinds(engine), (Events{{HoldEventKind::started, std::nullopt},
                                                        {HoldEventKind::ended, HoldEndReason::lowPowerMode}}));
}

TEST(WakeEngine, BuildingFromASnapshotKeepsOnlyTimedPlainHolds) {
    auto hold = [](HoldSource source, std::optional<double> in) {
        Hold h;
        h.id = UUID::random();
        h.source = source;
        h.label = "x";
        h.createdAt = engineNow.adding(-100);
        if (in)
            h.expiry = engineNow.adding(*in);
        h.closedLid = true;
        return h;
    };
    // In order: manual indefinite, lease, url, runner, trigger, manual for 60 seconds, and cli
    // with expiry equal to now.
    const std::vector<Hold> saved{
        hold(HoldSource::manual, std::nullopt), hold(HoldSource::lease, 60), hold(HoldSource::url, 60),
        hold(HoldSource::runner, 60),           hold(HoldSource::trigger, 60), hold(HoldSource::manual, 60),
        hold(HoldSource::cli, 0),
    };
    // Running: only the url hold and the timed manual hold are kept. Indefinite, lease, runner,
    // trigger and expired holds are dropped, closed-lid wishes are cleared, and two events are
    // queued for the kept holds.
    WakeEngine running(EngineSnapshot{saved, false}, engineNow, {}, std::nullopt, false);
    ASSERT_EQ(running.holds().size(), 2u);
    EXPECT_EQ(running.holds()[0].id, saved[2].id);
    EXPECT_EQ(running.holds()[1].id, saved[5].id);
    EXPECT_FALSE(running.holds()[0].closedLid.has_value());
    EXPECT_EQ(running.takeHistoryEvents().size(), 2u);

    // A paused snapshot keeps only the timed manual hold and the pause itself.
    WakeEngine paused(EngineSnapshot{saved, true}, engineNow, {}, std::nullopt, false);
    ASSERT_EQ(paused.holds().size(), 1u);
    EXPECT_EQ(paused.holds()[0].id, saved[5].id);
    EXPECT_TRUE(paused.automationPaused());

    // Under Low Power Mode the restored holds end at once and the attention is set.
    WakeEngine lowPower(EngineSnapshot{saved, false}, engineNow, {false, std::nullopt, true}, std::nullopt,
                        false);
    EXPECT_TRUE(lowPower.holds().empty());
    EXPECT_EQ(lowPower.attention(), "Stopped: Low Power Mode. Use an explicit override to continue.");
}

TEST(WakeEngine, EveryChangeGivesANewRevision) {
    WakeEngine engine = makeEngine();
    const Hold kept = start(engine, {.source = HoldSource::lease, .duration = 7200});
    const Hold stopped = start(engine, {.duration = 600});
    // Expires at +60, so the tick step at +61 really does end a hold.
    start(engine, {.duration = 60}); // ended by the tick
    const struct {
        const char* name;
        // Each change runs on the engine the changes before it left; for example, user return
        // needs the user switch just before it, and resuming automation follows stopAll's pause.
        std::function<void(WakeEngine&)> change;
    } changes[] = {
        {"start", [](WakeEngine& e) { start(e); }},
        {"stop", [&](WakeEngine& e) { e.stop(stopped.id, HoldEndReason::stopped, engineNow); }},
        {"a tick that ends a hold", [](WakeEngine& e) { e.tick(engineNow.adding(61)); }},
        {"power", [](WakeEngine& e) { e.updatePower(PowerState{}, engineNow); }},
        {"renew", [&](WakeEngine& e) { e.renew(kept.id, 600, engineNow); }},
        {"extend", [&](WakeEngine& e) { e.extend(kept.id, 600, engineNow); }},
        {"display awake", [&](WakeEngine& e) { e.setDisplayAwake(kept.id, true); }},
        {"closed lid", [&](WakeEngine& e) { e.setClosedLid(kept.id, true); }},
        {"closed lid cleared", [](WakeEngine& e) { e.clearClosedLidRequests(); }},
        {"battery floor", [](WakeEngine& e) { e.setBatteryFloor(20); }},
        {"battery floor on AC", [](WakeEngine& e) { e.setBatteryFloorIgnoresAC(true); }},
        {"user switch", [](WakeEngine& e) { e.suspendForUserSwitch(true, {}, engineNow); }},
        {"user return", [](WakeEngine& e) { e.resumeAfterUserReturn(engineNow); }},
        {"restoration discarded", [](WakeEngine& e) { e.discardUserReturnRestoration(); }},
        {"stop all", [](WakeEngine& e) { e.stopAll(HoldEndReason::stopped, engineNow); }},
        {"automation resumed", [](WakeEngine& e) { e.resumeAutomation(); }},
        {"restore", [&](WakeEngine& e) { e.restore({kept}, engineNow); }},
        {"quit", [](WakeEngine& e) { e.quit(HoldEndReason::quit, engineNow); }},
    };
    // Every revision seen so far; a change must give one never seen before.
    std::set<std::uint64_t> seen{engine.revision()};
    for (const auto& c : changes) {
        // A copy keeps the revision until one of the two changes.
        WakeEngine copy = engine;
        EXPECT_EQ(copy.revision(), engine.revision()) << c.name;
        c.change(engine);
        EXPECT_TRUE(seen.insert(engine.revision()).second) << c.name;
        EXPECT_NE(copy.revision(), engine.revision()) << c.name;
    }
    // Reading, taking the history and a tick that ends nothing keep it; a new engine never
    // starts on one another engine had.
    const std::uint64_t last = engine.revision();
    start(engine, {.duration = 600});
    const std::uint64_t started = engine.revision();
    // At +10 the remaining holds are still live, so this tick ends nothing and keeps the revision,
    // as reading and taking the history do.
    engine.tick(engineNow.adding(10));
    (void)engine.takeHistoryEvents();
    (void)engine.snapshot();
    EXPECT_EQ(engine.revision(), started);
    EXPECT_NE(started, last);
    // A brand-new engine's revision is none of those this engine went through.
    EXPECT_FALSE(seen.contains(makeEngine().revision()));
}

// Views that follow the revision read the engine again only when it changed: over a long run of
// operations drawn at random (ticks that end holds and ticks that end none, refused starts,
// operations on ids that are gone), every step that keeps the revision keeps every field.
TEST(WakeEngine, AnUnchangedRevisionMeansUnchangedFields) {
    // Every state a view reads, compared as a whole after each step that kept the revision.
    struct Fields {
        std::vector<Hold> holds;
        bool automationPaused;
        std::optional<UserReturnRestoration> restoration;
        std::optional<std::string> attention;
        PowerState power;
        std::optional<int> batteryFloor;
        bool batteryFloorIgnoresAC;
        bool operator==(const Fields&) const = default;
    };
    const auto fields = [](const WakeEngine& e) {
        return Fields{e.holds(), e.automationPaused(), e.userReturnRestoration(), e.attention(),
                      e.power(), e.batteryFloor(),     e.batteryFloorIgnoresAC()};
    };
    // A fixed seed makes the run the same each time, so a failing step number can be reproduced.
    std::mt19937 random(20261214);
    const auto pick = [&random](int count) {
        return std::uniform_int_distribution<int>(0, count - 1)(random);
    };
    WakeEngine engine = makeEngine();
    Date at = engineNow;
    // Operations draw from every id seen, so many target ended or never-used holds and should
    // change nothing.
    std::vector<UUID> ids{UUID::random()}; // every id seen, ended ones and one never used included
    const auto anyID = [&] { return ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))]; };
    struct Operation {
        const char* name;
        int weight; // how often it is drawn: holds are started far more often than all are ended
        std::function<void()> run;
    };
    // Weights sum to 50, so start is drawn about 12 times in 50 and each weight-1 operation once
    // in 50.
    const Operation operations[] = {
        {"start", 12,
         [&] {
             const HoldSource sources[] = {HoldSource::manual, HoldSource::cli, HoldSource::lease,
                                           HoldSource::trigger};
             // Holds of 5 and 30 seconds run out during the run, so ticks sometimes end holds and
             // sometimes end none.
             const std::optional<double> durations[] = {std::nullopt, 600, 5, 30};
             ids.push_back(engine
                               .start({.source = sources[pick(4)],
                                       .label = "Run " + std::to_string(ids.size()),
                                       .duration = durations[pick(4)],
                                       .lowPowerOverride = pick(3) != 0,
                                       .batteryOverride = pick(3) != 0},
                                      at)
                               .id);
         }},
        {"stop", 3, [&] { engine.stop(anyID(), HoldEndReason::stopped, at); }},
        {"tick", 6, [&] { engine.tick(at); }},
        {"power", 2,
         [&] {
             const std::optional<int> percents[] = {std::nullopt, 5, 50};
             // Random battery flag, percent (unknown, 5 or 50) and Low Power Mode, so power
             // updates now and then end holds.
             engine.updatePower({pick(2) == 0, percents[pick(3)], pick(4) == 0}, at);
         }},
        {"renew", 3, [&] { engine.renew(anyID(), 20, at); }},
        {"extend", 3, [&] { engine.extend(anyID(), 15, at); }},
        {"display awake", 3, [&] { engine.setDisplayAwake(anyID(), pick(2) == 0); }},
        {"closed lid", 3, [&] { engine.setClosedLid(anyID(), pick(2) == 0); }},
        {"closed lid cleared", 1, [&] { engine.clearClosedLidRequests(); }},
        {"history taken", 2, [&] { (void)engine.takeHistoryEvents(); }},
        {"user switch", 1, [&] { engine.suspendForUserSwitch(pick(2) == 0, {anyID()}, at); }},
        {"user return", 2, [&] { (void)engine.resumeAfterUserReturn(at); }},
        {"automation resumed", 3, [&] { engine.resumeAutomation(); }},
        {"restoration discarded", 1, [&] { engine.discardUserReturnRestoration(); }},
        {"restore", 1, [&] { engine.restore(engine.holds(), at); }},
        {"stop all", 1, [&] { engine.stopAll(HoldEndReason::stopped, at); }},
        {"quit", 1, [&] { engine.quit(HoldEndReason::quit, at); }},
        {"battery floor", 1,
         [&] {
             const std::optional<int> floors[] = {std::nullopt, 10, 60};
             engine.setBatteryFloor(floors[pick(3)]);
         }},
        {"battery floor on AC", 1, [&] { engine.setBatteryFloorIgnoresAC(pick(2) == 0); }},
    };
    std::vector<int> weights;
    for (const Operation& operation : operations)
        weights.push_back(operation.weight);
    std::discrete_distribution<std::size_t> draw(weights.begin(), weights.end());
    int kept = 0;
    int changed = 0;
    int withHolds = 0;
    for (int step = 0; step < 4000; ++step) {
        // Time moves 7.5 seconds one step in four and 0.25 seconds otherwise.
        at = at.adding(pick(4) == 0 ? 7.5 : 0.25);
        const Operation& operation = operations[draw(random)];
        const Fields before = fields(engine);
        withHolds += !before.holds.empty();
        const std::uint64_t revision = engine.revision();
        // Refused operations are swallowed, but they too must change the revision if they changed
        // any field, since a refused start still runs its tick.
        try {
            operation.run();
        } catch (const WakeError&) {
        }
        if (engine.revision() == revision) {
            ++kept;
            ASSERT_TRUE(fields(engine) == before) << "step " << step << ": " << operation.name;
        } else {
            ++changed;
        }
    }
    // Both kinds of step were taken many times, mostly with holds to change.
    EXPECT_GT(kept, 400);
    EXPECT_GT(changed, 400);
    EXPECT_GT(withHolds, 2000);
}
