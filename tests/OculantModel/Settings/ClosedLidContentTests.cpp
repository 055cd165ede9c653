/*
 * Tests ClosedLidContent::make, which turns an AppModel's closed-lid state into the settings rows.
 * The inputs are the permission, the controller and its helper state, the old-helper migration
 * record and the holds, which become the status, pending flag, recovery, older-helper, power and
 * hold rows; the limit choice lists and the limits note are also checked. Each test sets the
 * fixture's fakes and builds the content again, so every result reflects the fakes at that moment.
 * One test drives setUpPermission and refreshPermission through the fixture's executor to see a
 * stale controller failure cleared. The last test checks the limits note against
 * SystemClosedLidPowerReader and ClosedLidGovernor.
 */
#include "OculantModel/Settings/ClosedLidContent.h"
#include "OculantCore/ClosedLid/Service/ClosedLidError.h"
#include "OculantCore/ClosedLid/Service/ClosedLidGovernor.h"
#include "OculantCore/ClosedLid/Power/ClosedLidPowerReading.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantServices/ClosedLid/ClosedLidFailure.h"
#include "support/AppModelFixture.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using State = ClosedLidPermissionState;
using RecoveryKind = ClosedLidSessionGuard::Recovery::Kind;

// The choices' numeric values, kept in list order.
std::vector<int> values(const std::vector<ClosedLidContent::Choice>& choices) {
    std::vector<int> made;
    for (const auto& choice : choices)
        made.push_back(choice.value);
    return made;
}

// The choices' titles, kept in list order.
std::vector<std::string> choiceTitles(const std::vector<ClosedLidContent::Choice>& choices) {
    std::vector<std::string> made;
    for (const auto& choice : choices)
        made.push_back(choice.title);
    return made;
}

// f is declared before model, so the fixture exists when make runs; content() builds new content
// on each call, so it reads the fakes as they are then.
struct Model {
    ModelFixture f;
    std::shared_ptr<AppModel> model = f.make();
    ClosedLidContent content() const { return ClosedLidContent::make(*model); }
};

// A helper state whose readback has sleep disabled both in effect and as stored; rows that need an
// armed helper or a helper message start from it.
HelperState serviceState() {
    HelperState state;
    state.readback.effectiveDisabled = true;
    state.readback.storedDisabled = true;
    return state;
}

} // namespace

TEST(ClosedLidContent, LimitChoicesTakeInTheCurrentValue) {
    // The current floor and minutes with the lists expected once each current value is taken in.
    struct Case {
        int floor;
        std::vector<int> floors;
        int minutes;
        std::vector<std::string> minuteTitles;
    };
    // A current value missing from the base list is inserted at its sorted place and one already
    // present is not repeated. So 35 lands between 30 and 40, 20 stays single, 5 goes first, and
    // 1500 minutes goes last as "25h 0m". Minutes under 60 read "N minutes", even for 1, and 60 or
    // more read "Hh Mm", so 90 reads "1h 30m".
    const Case cases[] = {
        {35, {10, 15, 20, 25, 30, 35, 40, 50, 75, 100}, 90,
         {"1 minutes", "30 minutes", "1h 0m", "1h 30m", "2h 0m", "4h 0m", "8h 0m", "12h 0m", "24h 0m"}},
        // A value already in the list is not repeated.
        {20, {10, 15, 20, 25, 30, 40, 50, 75, 100}, 480,
         {"1 minutes", "30 minutes", "1h 0m", "2h 0m", "4h 0m", "8h 0m", "12h 0m", "24h 0m"}},
        // Below the smallest and above the largest.
        {5, {5, 10, 15, 20, 25, 30, 40, 50, 75, 100}, 1500,
         {"1 minutes", "30 minutes", "1h 0m", "2h 0m", "4h 0m", "8h 0m", "12h 0m", "24h 0m", "25h 0m"}},
        {100, {10, 15, 20, 25, 30, 40, 50, 75, 100}, 59,
         {"1 minutes", "30 minutes", "59 minutes", "1h 0m", "2h 0m", "4h 0m", "8h 0m", "12h 0m", "24h 0m"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.floor);
        EXPECT_EQ(values(ClosedLidContent::floorChoicesFor(c.floor)), c.floors);
        EXPECT_EQ(choiceTitles(ClosedLidContent::minutesChoicesFor(c.minutes)), c.minuteTitles);
    }
    // Index 5 is the inserted 35, and its title is the value with a percent sign.
    EXPECT_EQ(choiceTitles(ClosedLidContent::floorChoicesFor(35))[5], "35%");
    // The inserted "1h 30m" choice keeps its value in minutes, 90.
    EXPECT_EQ(values(ClosedLidContent::minutesChoicesFor(90))[3], 90);
}

TEST(ClosedLidContent, StatusRowPrecedence) {
    // One mix of permission, errors, helper message and armed state, with the status row expected
    // from it.
    struct Case {
        const char* name;
        std::optional<State> permission;
        std::optional<std::string> permissionError;
        std::optional<std::string> controllerError;
        std::optional<std::string> serviceMessage;
        bool armed;
        std::string title;
        std::string detail;
        std::optional<std::string> setUp;
        bool canRemove;
    };
    const std::string readyDetail = "Oculant can turn sleep off for closed-lid holds. Regular awake holds never need it.";
    // Per the rows, an armed controller changes only the title; the detail and buttons still
    // follow the permission. The detail takes the permission error first, then the controller
    // error, then the helper message, and only then the permission's own text. Set Up is offered
    // for notInstalled and Repair for needsRepair. Remove is offered for needsRepair and ready
    // only.
    const Case cases[] = {
        {"before the first check", std::nullopt, {}, {}, {}, false, "Checking closed-lid permission", "One moment.",
         std::nullopt, false},
        {"not set up", State::notInstalled, {}, {}, {}, false, "Closed-lid permission isn't set up",
         "Set up closed-lid permission to keep working with the lid closed. You'll enter your password once. Regular "
         "awake holds work without it.",
         "Set Up", false},
        {"needs repair", State::needsRepair, {}, {}, {}, false, "Closed-lid permission needs repair",
         "The permission file isn't what Oculant wrote. Repair it, or remove it.", "Repair", true},
        {"ready", State::ready, {}, {}, {}, false, "Closed-lid permission is set up", readyDetail, std::nullopt, true},
        {"armed whatever the permission says", State::needsRepair, {}, {}, {}, true, "Closed-lid armed",
         "The permission file isn't what Oculant wrote. Repair it, or remove it.", "Repair", true},
        {"permission error first", State::ready, "Sudo refused.", "Lease lost.", "Pmset failed.", false,
         "Closed-lid permission is set up", "Sudo refused.", std::nullopt, true},
        {"controller error next", State::ready, {}, "Lease lost.", "Pmset failed.", false,
         "Closed-lid permission is set up", "Lease lost.", std::nullopt, true},
        {"service message last", State::ready, {}, {}, "Pmset failed.", false, "Closed-lid permission is set up",
         "Pmset failed.", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        m.f.closedLidPermission->permission = c.permission;
        m.f.closedLidPermission->error = c.permissionError;
        m.f.closedLid->error = c.controllerError;
        // A helper state is installed only when a row needs a message or armed; armed needs the
        // helper enabled and a lease held together.
        if (c.serviceMessage || c.armed) {
            auto state = serviceState();
            state.message = c.serviceMessage;
            state.enabled = c.armed;
            m.f.closedLid->helper = state;
            m.f.closedLid->leaseHeld = c.armed;
        }
        const auto status = m.content().status;
        EXPECT_EQ(status.title, c.title);
        EXPECT_EQ(status.detail, c.detail);
        EXPECT_EQ(status.setUpTitle, c.setUp);
        EXPECT_EQ(status.canRemove, c.canRemove);
    }
}

// A failure the controller kept from before the permission was set up ("isn't available. Set it
// up again") must not stay under a permission that now reads as set up: once the permission is
// usable, an idle controller is asked for its status, which clears the failure when it answers.
TEST(ClosedLidContent, ASetUpPermissionClearsTheControllersStaleFailure) {
    const std::string stale = "Closed-lid permission isn't available. Set it up again to continue.";
    const std::string readyDetail = "Oculant can turn sleep off for closed-lid holds. Regular awake holds never need it.";
    using Result = ClosedLidPermissionManaging::Result;
    struct Case {
        const char* name;
        // The Refresh button rather than Set Up.
        bool viaRefresh; // the Refresh button rather than Set Up
        // What the fake permission install answers to Set Up.
        Result result;
        State after;
        std::optional<std::string> controllerError;
        // Makes the controller report that it is busy.
        bool controllerBusy;
        // Makes the controller report that it holds a lease.
        bool leaseHeld;
        // Makes the controller's status request fail with a service error.
        bool statusFails;
        // Whether the controller's status request should run exactly once.
        bool asked;
        // The status detail expected after the operation settles.
        std::string detail;
    };
    // Per the rows, the controller is asked only when all of these hold: the permission ends
    // ready, the controller has a failure, it is not busy and it holds no lease. Asking fails to
    // clear the failure when the service does not answer.
    const Case cases[] = {
        {"set up", false, Result::done, State::ready, stale, false, false, false, true, readyDetail},
        {"found set up by Refresh", true, Result::done, State::ready, stale, false, false, false, true, readyDetail},
        {"no failure to clear", false, Result::done, State::ready, std::nullopt, false, false, false, false,
         readyDetail},
        {"the service doesn't answer", false, Result::done, State::ready, stale, false, false, true, true, stale},
        {"set-up cancelled", false, Result::cancelled, State::notInstalled, stale, false, false, false, false, stale},
        {"still needs repair", true, Result::done, State::needsRepair, stale, false, false, false, false, stale},
        {"the controller is working", false, Result::done, State::ready, stale, true, false, false, false, stale},
        {"a lease is held", false, Result::done, State::ready, stale, false, true, false, false, stale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        // Starting up and draining its queued work before clearing calls means only calls caused
        // by the operation are counted.
        m.model->begin();
        m.f.executor.runPending();
        m.f.closedLid->calls.clear();
        m.f.closedLid->error = c.controllerError;
        m.f.closedLid->isBusy = c.controllerBusy;
        m.f.closedLid->leaseHeld = c.leaseHeld;
        if (c.statusFails)
            m.f.closedLid->refreshFailure = ClosedLidFailure::failed("Closed-lid service isn't responding.");
        // The permission as the operation leaves it.
        m.f.closedLidPermission->permission = c.after;
        m.f.closedLidPermission->installResult = c.result;
        if (c.viaRefresh) {
            m.model->closedLid().refreshPermission();
        } else {
            std::optional<Result> answered;
            m.model->closedLid().setUpPermission([&](Result result) { answered = result; });
            // The answer is checked before runPending, so Set Up must call back without waiting
            // for queued work.
            EXPECT_EQ(answered, c.result);
        }
        // The follow-up status request is queued work, so it runs only here.
        m.f.executor.runPending();
        EXPECT_EQ(std::count(m.f.closedLid->calls.begin(), m.f.closedLid->calls.end(), "refresh"), c.asked ? 1 : 0);
        EXPECT_EQ(m.content().status.detail, c.detail);
    }
}

TEST(ClosedLidContent, EitherModelBusyMakesAnOperationPending) {
    // All four combinations of the two busy flags.
    for (const auto& [permissionBusy, controllerBusy] :
         {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        Model m;
        m.f.closedLidPermission->isBusy = permissionBusy;
        m.f.closedLid->isBusy = controllerBusy;
        EXPECT_EQ(m.content().pending, permissionBusy || controllerBusy);
    }
}

TEST(ClosedLidContent, RecoveryAndOlderHelperRows) {
    Model m;
    // With nothing set, neither the recovery row nor the older-helper row appears.
    EXPECT_FALSE(m.content().recovery);
    EXPECT_FALSE(m.content().olderHelper);
    // These recovery kinds never produce a row.
    for (const auto kind : {RecoveryKind::notChecked, RecoveryKind::clean, RecoveryKind::reverted,
                            RecoveryKind::activeElsewhere}) {
        m.f.closedLidPermission->recoveryState = {kind, ""};
        EXPECT_FALSE(m.content().recovery);
    }
    m.f.closedLidPermission->recoveryState = {RecoveryKind::foreignSleepDisabled, ""};
    // Sleep turned off by someone else gives a fixed message with the last field false.
    EXPECT_EQ(m.content().recovery,
              (ClosedLidContent::Recovery{"Another app has turned off sleep",
                                          "Oculant left it alone because it didn't start it.", false}));
    m.f.closedLidPermission->recoveryState = ClosedLidSessionGuard::Recovery::failed("pmset said no.");
    // A failed restore shows its own error text as the detail, with the last field true.
    EXPECT_EQ(m.content().recovery,
              (ClosedLidContent::Recovery{"Oculant couldn't restore normal sleep", "pmset said no.", true}));

    using Outcome = HelperMigrationRecord::Outcome;
    const struct {
        Outcome outcome;
        const char* title;
        bool restore;
    } records[] = {
        {Outcome::removed, "Old helper removed", false},
        {Outcome::restoredSleep, "Old helper removed", false},
        {Outcome::needsRestore, "Old helper needs attention", true},
        {Outcome::failed, "Old helper needs attention", false},
    };
    // Removed and restoredSleep share one title, and needsRestore and failed share another. Only
    // needsRestore offers a restore, and the record's text is shown as it is.
    for (const auto& record : records) {
        m.f.helperMigration->migrationRecord = HelperMigrationRecord{record.outcome, "What happened.", Date()};
        EXPECT_EQ(m.content().olderHelper, (ClosedLidContent::OlderHelper{record.title, "What happened.", record.restore}));
    }
}

TEST(ClosedLidContent, PowerSettingAndLidFromTheControllerState) {
    struct Case {
        std::optional<bool> effective;
        std::optional<bool> stored;
        bool enabled;
        std::optional<bool> lidClosed;
        std::string setting;
        std::string lid;
    };
    // The lid reads Closed, Open or Unavailable for true, false or no reading. The setting text is
    // fixed per row for each mix of readbacks and the enabled flag.
    const Case cases[] = {
        {false, false, false, std::nullopt, "Off, confirmed", "Unavailable"},
        {false, false, true, true, "Off, confirmed", "Closed"},
        {true, true, true, false, "On, confirmed", "Open"},
        // An absent reading is not false.
        {std::nullopt, false, false, false, "Needs attention", "Open"},
        {false, std::nullopt, true, true, "On, confirmed", "Closed"},
        {true, false, false, std::nullopt, "Needs attention", "Unavailable"},
    };
    Model m;
    // No helper state means no power row at all.
    EXPECT_FALSE(m.content().power);
    for (const auto& c : cases) {
        HelperState state;
        state.readback.effectiveDisabled = c.effective;
        state.readback.storedDisabled = c.stored;
        state.enabled = c.enabled;
        state.environment.lidClosed = c.lidClosed;
        m.f.closedLid->helper = state;
        const auto power = m.content().power;
        ASSERT_TRUE(power);
        EXPECT_EQ(power->setting, c.setting);
        EXPECT_EQ(power->lid, c.lid);
        // No stop reason is shown while the helper state has none.
        EXPECT_FALSE(power->stopReason);
    }
    HelperState stopped;
    stopped.stopReason = ClosedLidStopReason::thermal;
    m.f.closedLid->helper = stopped;
    // A stop reason is shown as its description text.
    EXPECT_EQ(m.content().power->stopReason, std::string(description(ClosedLidStopReason::thermal)));
}

TEST(ClosedLidContent, OneRowPerHoldInEngineOrder) {
    Model m;
    m.model->begin();
    // Holds are started only after begin, and the list starts empty.
    EXPECT_TRUE(m.content().holds.empty());
    ASSERT_TRUE(m.f.startFromCommandLine(*m.model, "Render"));
    ASSERT_TRUE(m.f.startFromCommandLine(*m.model, "Backup"));
    const auto holds = m.content().holds;
    ASSERT_EQ(holds.size(), 2u);
    EXPECT_EQ(holds[0].label, "Render");
    EXPECT_EQ(holds[1].label, "Backup");
    EXPECT_EQ(holds[1].id, m.model->engine().holds()[1].id);
    // A hold started from the command line is not marked as closed-lid.
    EXPECT_FALSE(holds[0].closedLid);
}

// The limits note says where the thermal state comes from and which states stop closed-lid, as
// the readers and the safety rules here have it: only the simulated Mac's thermal.json is read,
// its serious and critical states stop closed-lid, and without it the state is unknown, so
// closed-lid doesn't start.
TEST(ClosedLidContent, TheLimitsNoteNamesTheThermalReadingThatStopsClosedLid) {
    const std::string note = ClosedLidContent::limitsNote;
    // The note must not name the real system, only the simulator's thermal command.
    EXPECT_EQ(note.find("macOS"), std::string::npos) << note;
    EXPECT_NE(note.find("oculant-sim thermal"), std::string::npos) << note;
    // The policy's battery floor and battery time limit are set explicitly, so the governor is
    // only asked about thermal state while on AC power.
    ClosedLidPolicy policy;
    policy.batteryFloor = 20;
    policy.maximumBatteryClosedSeconds = 3600;
    // Why a start on AC power with the lid closed is refused at this thermal state, if it is.
    const auto refusal = [&policy](ClosedLidThermal thermal) -> std::optional<ClosedLidStopReason> {
        ClosedLidEnvironment environment;
        environment.powerSource = ClosedLidPowerSource::ac;
        environment.lidClosed = true;
        environment.thermal = thermal;
        // begin throws ClosedLidError when it refuses; the error's reason is returned, and nullopt
        // when the start is allowed.
        try {
            ClosedLidGovernor().begin(UUID::random(), policy, environment, 100);
            return std::nullopt;
        } catch (const ClosedLidError& error) {
            return error.reason();
        }
    };

    // No simulated Mac: no thermal reading at all, and closed-lid is refused.
    EXPECT_EQ(SystemClosedLidPowerReader(std::nullopt).thermalState(), std::nullopt);
    // An unknown thermal state is refused as missing telemetry, not as a thermal stop.
    EXPECT_EQ(refusal(ClosedLidThermal::unknown), ClosedLidStopReason::telemetryUnavailable);
    EXPECT_NE(note.find("without a simulated Mac closed-lid doesn't start"), std::string::npos) << note;

    // A simulated Mac: the note names exactly the states that stop closed-lid.
    TempDir root;
    for (const char* state : {"nominal", "fair", "serious", "critical"}) {
        SCOPED_TRACE(state);
        // Each state is written as the simulator's facts/thermal.json under the temporary root.
        writeFile(root.path() / "facts" / "thermal.json", std::string(R"({"state":")") + state + "\"}");
        const auto read = SystemClosedLidPowerReader(root.path()).thermalState();
        // The reader returns the state string exactly as written.
        ASSERT_EQ(read, state);
        const bool stops =
            refusal(closedLidThermalFrom(*read).value_or(ClosedLidThermal::unknown)) == ClosedLidStopReason::thermal;
        EXPECT_EQ(note.find(state) != std::string::npos, stops) << note;
    }
}
