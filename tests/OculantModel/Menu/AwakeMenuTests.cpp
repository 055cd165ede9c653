/*
 * Builds menus from an app model with AwakeMenu::make and checks their rows and the callbacks each
 * row calls. It covers no holds, several holds, many holds and the closed-lid controller. It also
 * checks how rows mark a hold's label, how an open menu is refreshed, and how typed durations and
 * download intervals become holds. MenuFixture makes a model over a state directory and records by
 * name each action a menu invokes. startLabelled writes holds straight into the saved state and
 * remakes the model, so a test can set exact labels, sources and expiries.
 */
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Menu/AwakeMenu.h"

#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantServices/Downloads/DownloadMonitor.h"
#include "OculantServices/Downloads/DownloadTarget.h"
#include "support/AppModelFixture.h"
#include "support/FakeStatusItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace oculant;
using namespace oculant::test;

namespace {

// Flattens rows to titles, with each separator as "---", so a whole layout compares as one vector.
std::vector<std::string> titles(const std::vector<MenuItemSpec>& items) {
    std::vector<std::string> result;
    for (const auto& item : items)
        result.push_back(item.kind == MenuItemSpec::Kind::separator ? "---" : item.title);
    return result;
}

// Returns the first row with exactly this title, or null. The pointer is valid only while the
// items vector lives.
const MenuItemSpec* find(const std::vector<MenuItemSpec>& items, const std::string& title) {
    for (const auto& item : items)
        if (item.title == title)
            return &item;
    return nullptr;
}

// The model is made on construction, so each test starts with an empty engine unless startLabelled
// rewrites the saved state.
struct MenuFixture : ModelFixture {
    std::shared_ptr<AppModel> model = make();
    std::vector<std::string> called;
    // Each callback records one word. The two that take a flag record which branch was asked for,
    // so a test can tell until from duration and a folder from a file.
    AwakeMenuActions actions() {
        AwakeMenuActions made;
        made.openSettings = [this] { called.push_back("settings"); };
        made.openAbout = [this] { called.push_back("about"); };
        made.openInspector = [this] { called.push_back("inspector"); };
        made.quit = [this] { called.push_back("quit"); };
        made.promptDuration = [this](bool until) { called.push_back(until ? "until" : "duration"); };
        made.chooseDownload = [this](bool folder) { called.push_back(folder ? "folder" : "file"); };
        return made;
    }
    // The old model is released before savedHolds is read, so its save on the way out is already
    // in the file this snapshot extends. Each call appends one hold, so repeated calls build the
    // list in call order. A missing seconds value clears the expiry and makes the hold indefinite.
    UUID startLabelled(HoldSource source, std::optional<double> seconds, const std::string& label) {
        model.reset(); // a model that goes saves its own holds
        Hold hold = savedHold(source, seconds.value_or(0), label);
        if (!seconds)
            hold.expiry.reset();
        EngineSnapshot snapshot;
        snapshot.holds = savedHolds().holds;
        snapshot.holds.push_back(hold);
        StateStore(state.path()).save(snapshot);
        model = make();
        return hold.id;
    }
};

} // namespace

// With no holds the header reads Sleeping normally, and the presets, typed-duration rows and
// download rows sit under Keep awake for.
TEST(AwakeMenu, WithoutHoldsOffersToStart) {
    MenuFixture f;
    const MenuSpec menu = AwakeMenu::make(f.model, f.actions());
    EXPECT_EQ(titles(menu.items),
              (std::vector<std::string>{"Sleeping normally", "---", "Keep Awake", "Keep awake for", "---",
                                        "Why is my Mac awake?", "Settings…", "About Oculant", "Quit Oculant"}));
    EXPECT_EQ(menu.items[0].kind, MenuItemSpec::Kind::header);
    EXPECT_EQ(menu.items[2].keyEquivalent, "d");
    EXPECT_EQ(find(menu.items, "Settings…")->keyEquivalent, ",");
    EXPECT_EQ(find(menu.items, "Quit Oculant")->keyEquivalent, "q");
    EXPECT_EQ(titles(find(menu.items, "Keep awake for")->submenu),
              (std::vector<std::string>{"15 minutes", "30 minutes", "1 hour", "2 hours", "4 hours", "8 hours", "---",
                                        "For a duration…",
                                        "Until a time…", "Indefinitely", "---", "While a file downloads…",
                                        "While a folder downloads…"}))
        << "the default presets";

    // Each row calls what it names.
    for (const char* title : {"Why is my Mac awake?", "Settings…", "About Oculant", "Quit Oculant"})
        find(menu.items, title)->action();
    for (const char* title : {"For a duration…", "Until a time…", "While a file downloads…", "While a folder downloads…"})
        find(find(menu.items, "Keep awake for")->submenu, title)->action();
    // The recorded order follows the two loops above: top-level rows first, then submenu rows.
    EXPECT_EQ(f.called, (std::vector<std::string>{"inspector", "settings", "about", "quit", "duration", "until",
                                                  "file", "folder"}));

    // Rows the shell cannot serve stay out.
    const MenuSpec bare = AwakeMenu::make(f.model, {});
    EXPECT_EQ(titles(bare.items), (std::vector<std::string>{"Sleeping normally", "---", "Keep Awake", "Keep awake for", "---"}));
    EXPECT_EQ(titles(find(bare.items, "Keep awake for")->submenu),
              (std::vector<std::string>{"15 minutes", "30 minutes", "1 hour", "2 hours", "4 hours", "8 hours", "---",
                                        "Indefinitely"}));

    // A preset starts its hold through the model rather than through an action; 1 hour gives an
    // expiry 3600 s ahead.
    find(find(menu.items, "Keep awake for")->submenu, "1 hour")->action();
    ASSERT_EQ(f.model->engine().holds().size(), 1u);
    EXPECT_DOUBLE_EQ(f.model->engine().holds()[0].expiry->since(f.clock.now()), 3600);
}

// Whole hours print as hours and anything else as minutes with no singular form. 1 gives 1
// minutes, 90 stays 90 minutes, 120 gives 2 hours and 1440 gives 24 hours.
TEST(AwakeMenu, PresetTitles) {
    struct Case {
        int minutes;
        const char* title;
    };
    for (const Case c : {Case{1, "1 minutes"}, Case{15, "15 minutes"}, Case{60, "1 hour"}, Case{90, "90 minutes"},
                         Case{120, "2 hours"}, Case{1440, "24 hours"}})
        EXPECT_EQ(AwakeMenu::presetTitle(c.minutes), c.title);
}

// Two timed holds are set up: a manual one of 1500 s, then a CLI one of 3600 s. The header becomes
// the status text, Keep Awake turns into Stop, and the focus rows name the manual hold.
TEST(AwakeMenu, HoldsExtendAndFocusRows) {
    MenuFixture f;
    const UUID manual = f.startLabelled(HoldSource::manual, 1500, "Manual timer");
    f.startLabelled(HoldSource::cli, 3600, "Zoom call");
    MenuSpec menu = AwakeMenu::make(f.model, f.actions());
    EXPECT_EQ(titles(menu.items),
              (std::vector<std::string>{
                  f.model->status().statusText(), "---", "Stop", "Keep awake for", "Awake reasons", "Extend",
                  "Allow display sleep for Manual timer", "Work with lid closed for Manual timer", "---",
                  "Why is my Mac awake?", "Settings…", "About Oculant", "Quit Oculant"}))
        << "the focus hold is the last manual hold, even before a later hold of another source";
    // Remaining time prints as 25m for 1500 s and as 1h 0m for 3600 s.
    EXPECT_EQ(titles(find(menu.items, "Awake reasons")->submenu),
              (std::vector<std::string>{"Stop Manual timer (25m left)", "Stop Zoom call (1h 0m left)"}));
    EXPECT_EQ(titles(find(menu.items, "Extend")->submenu),
              (std::vector<std::string>{"Manual timer: +15 minutes", "Manual timer: +1 hour", "Zoom call: +15 minutes",
                                        "Zoom call: +1 hour"}))
        << "two timed holds: label prefixes";
    // The row is checked while the focus hold's displayAwake is false; choosing it below sets
    // displayAwake to true.
    EXPECT_TRUE(find(menu.items, "Allow display sleep for Manual timer")->checked) << "the hold lets the display sleep";

    find(find(menu.items, "Extend")->submenu, "Manual timer: +15 minutes")->action();
    // Extend adds to the time left: 1500 + 900 gives 2400 s.
    EXPECT_DOUBLE_EQ(f.model->engine().holds()[0].expiry->since(f.clock.now()), 1500 + 900);
    find(menu.items, "Allow display sleep for Manual timer")->action();
    EXPECT_TRUE(f.model->engine().holds()[0].displayAwake);
    // Stopping through its row removes only the manual hold and leaves the CLI hold running.
    find(find(menu.items, "Awake reasons")->submenu, "Stop Manual timer (25m left)")->action();
    ASSERT_EQ(f.model->engine().holds().size(), 1u);
    EXPECT_NE(f.model->engine().holds()[0].id, manual);

    // No manual hold: the last one is the focus; one timed hold has no label prefix.
    MenuFixture g;
    g.startLabelled(HoldSource::cli, 600, "Build");
    menu = AwakeMenu::make(g.model, {});
    EXPECT_NE(find(menu.items, "Allow display sleep for Build"), nullptr);
    EXPECT_EQ(titles(find(menu.items, "Extend")->submenu), (std::vector<std::string>{"+15 minutes", "+1 hour"}));
}

// Rows that name a hold mark where its label sits in their title, so that a narrow menu cuts the
// label rather than the fixed text around it; rows without one mark nothing.
TEST(AwakeMenu, RowsMarkTheHoldsLabelInTheirTitle) {
    MenuFixture f;
    f.startLabelled(HoldSource::manual, 1500, "Stop & go");
    f.startLabelled(HoldSource::cli, 3600, "Zoom call");
    const MenuSpec menu = AwakeMenu::make(f.model, f.actions());
    // Cuts the marked span out of the title, so a row with no mark yields an empty string.
    const auto named = [](const MenuItemSpec& item) { return item.title.substr(item.nameStart, item.nameLength); };
    struct Case {
        const MenuItemSpec* row;
        const char* name;
    };
    const auto& reasons = find(menu.items, "Awake reasons")->submenu;
    const auto& extend = find(menu.items, "Extend")->submenu;
    ASSERT_EQ(reasons.size(), 2u);
    ASSERT_EQ(extend.size(), 4u);
    const Case cases[] = {
        {&reasons[0], "Stop & go"},
        {&reasons[1], "Zoom call"},
        {&extend[0], "Stop & go"},
        {&extend[3], "Zoom call"},
        {find(menu.items, "Allow display sleep for Stop & go"), "Stop & go"},
        {find(menu.items, "Work with lid closed for Stop & go"), "Stop & go"},
        {&menu.items.front(), ""},
        {find(menu.items, "Keep awake for"), ""},
        {find(menu.items, "Quit Oculant"), ""},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.row, nullptr);
        SCOPED_TRACE(c.row->title);
        EXPECT_EQ(named(*c.row), c.name);
    }
    // 5 is the length of "Stop " in front of the label.
    EXPECT_EQ(reasons[0].nameStart, 5u) << "the label, not the \"Stop\" it begins with";

    // One timed hold: its extend rows carry no label and mark none.
    MenuFixture g;
    g.startLabelled(HoldSource::cli, 600, "Build");
    const MenuSpec single = AwakeMenu::make(g.model, {});
    for (const auto& row : find(single.items, "Extend")->submenu)
        EXPECT_EQ(row.nameLength, 0u) << row.title;
}

// Seven holds give six stop rows and one row counting the seventh. This action set has no
// openOverview, and that row calls openSettings.
TEST(AwakeMenu, SevenHoldsShowSixAndPointToSettings) {
    MenuFixture f;
    for (int i = 0; i < 7; ++i)
        f.startLabelled(HoldSource::cli, 600, "Job " + std::to_string(i));
    const MenuSpec menu = AwakeMenu::make(f.model, f.actions());
    const auto& reasons = find(menu.items, "Awake reasons")->submenu;
    ASSERT_EQ(reasons.size(), 7u);
    // 10m left comes from the 600 s each hold was given.
    EXPECT_EQ(reasons[5].title, "Stop Job 5 (10m left)");
    EXPECT_EQ(reasons[6].title, "1 more in Settings…");
    reasons[6].action();
    EXPECT_EQ(f.called, std::vector<std::string>{"settings"});
}

// However many holds there are, neither submenu that lists them has more than six of their
// rows: Extend names the first three timed holds (two rows each) and Awake reasons the first six
// holds, and one row counts the rest and opens the Overview, which lists every hold.
TEST(AwakeMenu, NoSubmenuListsMoreThanSixRowsOfHolds) {
    // Each case gives counts of indefinite and timed holds, the full Extend submenu and the last
    // Awake reasons row. For example, 1000 timed holds show three in Extend plus 997 more, and six
    // in reasons plus 994 more.
    struct Case {
        int indefinite;
        int timed;
        std::vector<std::string> extend;
        std::string reasonsLast;
    };
    const Case cases[] = {
        {0, 1, {"+15 minutes", "+1 hour"}, "Stop Job 0 (10m left)"},
        {0, 3,
         {"Job 0: +15 minutes", "Job 0: +1 hour", "Job 1: +15 minutes", "Job 1: +1 hour", "Job 2: +15 minutes",
          "Job 2: +1 hour"},
         "Stop Job 2 (10m left)"},
        {0, 4,
         {"Job 0: +15 minutes", "Job 0: +1 hour", "Job 1: +15 minutes", "Job 1: +1 hour", "Job 2: +15 minutes",
          "Job 2: +1 hour", "1 more in Settings…"},
         "Stop Job 3 (10m left)"},
        {2, 4,
         {"Job 0: +15 minutes", "Job 0: +1 hour", "Job 1: +15 minutes", "Job 1: +1 hour", "Job 2: +15 minutes",
          "Job 2: +1 hour", "1 more in Settings…"},
         ""}, // the last reason is an indefinite hold: its row is worked out below
        {0, 1000,
         {"Job 0: +15 minutes", "Job 0: +1 hour", "Job 1: +15 minutes", "Job 1: +1 hour", "Job 2: +15 minutes",
          "Job 2: +1 hour", "997 more in Settings…"},
         "994 more in Settings…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.indefinite) + " indefinite, " + std::to_string(c.timed) + " timed");
        MenuFixture f;
        // All timed holds go into one snapshot, so the model is remade once rather than once per
        // hold as startLabelled would do.
        f.model.reset();
        EngineSnapshot snapshot;
        for (int i = 0; i < c.timed; ++i)
            snapshot.holds.push_back(f.savedHold(HoldSource::cli, 600, "Job " + std::to_string(i)));
        StateStore(f.state.path()).save(snapshot);
        f.model = f.make();
        // Indefinite holds are started after the load, so they come last in engine order and never
        // appear in Extend. In the 2 and 4 case the sixth reason row is the last indefinite hold.
        for (int i = 0; i < c.indefinite; ++i)
            f.model->holds().start(std::nullopt, false);
        ASSERT_EQ(f.model->engine().holds().size(), static_cast<std::size_t>(c.indefinite + c.timed));
        AwakeMenuActions actions = f.actions();
        actions.openOverview = [&f] { f.called.push_back("overview"); };
        const MenuSpec menu = AwakeMenu::make(f.model, actions);
        const auto& extend = find(menu.items, "Extend")->submenu;
        EXPECT_EQ(titles(extend), c.extend);
        const auto& reasons = find(menu.items, "Awake reasons")->submenu;
        // That is six hold rows plus at most one counting row.
        EXPECT_LE(reasons.size(), 7u);
        EXPECT_EQ(reasons.back().title, !c.reasonsLast.empty()
                                            ? c.reasonsLast
                                            : "Stop " + f.model->engine().holds().back().label + " (Indefinite)");
        // Only cases with more than three timed holds end Extend with a counting row, and here its
        // action reaches openOverview.
        if (c.extend.back().ends_with("more in Settings…")) {
            extend.back().action();
            EXPECT_EQ(f.called, std::vector<std::string>{"overview"});
        }
    }
}

// Status rows sit right under the header: the armed row when the helper is enabled and the lease
// is held, then the model's message. refreshStatus later rewrites the status text but leaves the
// rows built earlier.
TEST(AwakeMenu, StatusRowsAndRefreshOfAnOpenMenu) {
    MenuFixture f;
    HelperState armed;
    armed.enabled = true;
    f.closedLid->helper = armed;
    f.model->holds().start(600, false);
    f.model->setMessage("Couldn't save settings: disk full.");
    f.closedLid->leaseHeld = true;
    MenuSpec menu = AwakeMenu::make(f.model, {});
    EXPECT_EQ(titles(menu.items).at(1), "Closed-lid armed");
    EXPECT_EQ(titles(menu.items).at(2), "Couldn't save settings: disk full.");
    // The armed row only reports state and cannot be chosen.
    EXPECT_FALSE(menu.items[1].enabled);

    f.model->holds().stopAll();
    AwakeMenu::refreshStatus(menu, *f.model);
    EXPECT_EQ(menu.items[0].title, "Sleeping normally");
    EXPECT_NE(find(menu.items, "Keep Awake"), nullptr);
    EXPECT_NE(find(menu.items, "Awake reasons"), nullptr) << "rows keep the state they were built in";

    // A row whose model is gone does nothing.
    auto start = find(find(menu.items, "Keep awake for")->submenu, "Indefinitely")->action;
    f.model.reset();
    start();
}

TEST(AwakeMenu, ClosedLidRows) {
    MenuFixture f;
    f.model->begin();
    f.executor.runPending();
    f.model->holds().start(600, false);
    const std::string lidRow = "Work with lid closed for " + f.model->engine().holds()[0].label;

    // Armed needs the lease as well as the service's word; "Sleep now" also shows while the
    // service last read system sleep as still off.
    struct Case {
        bool lease;
        bool enabled;
        std::optional<bool> sleepOff;
        bool armedRow;
        bool sleepRow;
    };
    // Armed needs both the lease and enabled, as only the third case shows. In the fourth case
    // sleepOff alone shows Sleep now without the lease or enabled. Enabled without the lease, or
    // the lease without enabled, shows neither row.
    for (const Case c : {Case{false, false, std::nullopt, false, false}, Case{false, true, false, false, false},
                         Case{true, true, true, true, true}, Case{false, false, true, false, true},
                         Case{true, false, false, false, false}}) {
        HelperState state;
        state.enabled = c.enabled;
        state.readback.effectiveDisabled = c.sleepOff;
        f.closedLid->helper = state;
        f.closedLid->leaseHeld = c.lease;
        const MenuSpec menu = AwakeMenu::make(f.model, {});
        EXPECT_EQ(find(menu.items, "Closed-lid armed") != nullptr, c.armedRow) << c.lease << c.enabled;
        EXPECT_EQ(find(menu.items, "Sleep now") != nullptr, c.sleepRow) << c.lease << c.enabled;
    }
    // Resetting these lets the later checks start unarmed with no helper state.
    f.closedLid->helper.reset();
    f.closedLid->leaseHeld = false;

    // The row is disabled while the controller or the permission is busy.
    for (const auto& [controllerBusy, permissionBusy] : {std::pair{true, false}, std::pair{false, true}}) {
        f.closedLid->isBusy = controllerBusy;
        f.closedLidPermission->isBusy = permissionBusy;
        EXPECT_FALSE(find(AwakeMenu::make(f.model, {}).items, lidRow)->enabled);
    }
    f.closedLid->isBusy = false;
    f.closedLidPermission->isBusy = false;

    // Choosing it turns closed lid on for the focus hold; the next menu shows it checked.
    MenuSpec menu = AwakeMenu::make(f.model, {});
    EXPECT_FALSE(find(menu.items, lidRow)->checked);
    // runPending lets the queued closed-lid change finish before the hold is read.
    find(menu.items, lidRow)->action();
    f.executor.runPending();
    EXPECT_TRUE(f.model->engine().holds()[0].wantsClosedLid());
    menu = AwakeMenu::make(f.model, {});
    EXPECT_TRUE(find(menu.items, lidRow)->checked);

    // A refused change shows its text as the model's message.
    f.closedLid->disableFailure = ClosedLidFailure::failed("The closed-lid service did not answer.");
    find(menu.items, lidRow)->action();
    f.executor.runPending();
    EXPECT_EQ(f.model->message(), "The closed-lid service did not answer.");

    // "Sleep now" ends the holds and asks the controller.
    f.closedLid->disableFailure.reset();
    // Holding the lease with the helper enabled makes Sleep now appear. Its action ends every hold
    // and records sleepNow on the controller.
    f.closedLid->leaseHeld = true;
    f.closedLid->helper = HelperState{};
    f.closedLid->helper->enabled = true;
    find(AwakeMenu::make(f.model, {}).items, "Sleep now")->action();
    f.executor.runPending();
    EXPECT_TRUE(f.model->engine().holds().empty());
    EXPECT_NE(std::find(f.closedLid->calls.begin(), f.closedLid->calls.end(), "sleepNow"), f.closedLid->calls.end());
}

// Typed text is trimmed of spaces and newlines, then read as a duration or, with until set, as a
// time of day. Text that can't be read starts nothing and sets the message.
TEST(AwakeMenu, TypedDurations) {
    const Calendar utc("UTC");
    struct Case {
        const char* text;
        bool until;
        // Seconds of the started hold, or nothing with the message set.
        std::optional<double> seconds;
    };
    // The fixture's clock reads 2026-05-09 at 06:13:20 UTC.
    const Case cases[] = {
        {" 90m\n", false, 5400},
        {"2h30", false, 9000},
        {"17:00", true, 38800},
        {"5pm", true, 38800},       // not a clock time: retried as "until 5pm"
        {"Until 5pm", true, 38800}, // already prefixed: not prefixed again
        {"banana", false, std::nullopt},
        {"banana", true, std::nullopt},
    };
    // 90m gives 5400 s and 2h30 gives 9000 s. 38800 s, which is 10h 46m 40s, is the gap from the
    // clock's reading to 17:00 UTC, so the three until forms all land on the same instant.
    for (const Case& c : cases) {
        MenuFixture f;
        // The expected seconds above hold only if the fixture clock reads exactly this Unix time.
        ASSERT_EQ(Date::fromUnix(1778307200).secondsSince2001, f.clock.now().secondsSince2001);
        AwakeMenu::applyDurationInput(*f.model, c.text, c.until, f.clock.now(), utc);
        if (c.seconds) {
            ASSERT_EQ(f.model->engine().holds().size(), 1u) << c.text;
            EXPECT_NEAR(f.model->engine().holds()[0].expiry->since(f.clock.now()), *c.seconds, 1e-6) << c.text;
            EXPECT_FALSE(f.model->message()) << c.text;
        } else {
            EXPECT_TRUE(f.model->engine().holds().empty()) << c.text;
            EXPECT_TRUE(f.model->message()) << c.text;
        }
    }
}

// Accepts whole seconds from 5 to 3600, with optional surrounding spaces, a leading plus and
// leading zeros. 4 and 3601 fall just outside the range. A minus sign, words, an exponent, empty
// text and a number too large to fit all raise DownloadInputError with the same message.
TEST(AwakeMenu, DownloadIntervals) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    for (const Case c : {Case{"30", 30}, Case{"+30", 30}, Case{" 5 ", 5}, Case{"3600", 3600}, Case{"0005", 5},
                         Case{"4", std::nullopt}, Case{"3601", std::nullopt}, Case{"-30", std::nullopt},
                         Case{"", std::nullopt}, Case{"thirty", std::nullopt}, Case{"1.5e1", std::nullopt},
                         Case{"99999999999999999999", std::nullopt}}) {
        if (c.seconds) {
            EXPECT_EQ(AwakeMenu::downloadInterval(c.text), *c.seconds) << c.text;
        } else {
            try {
                AwakeMenu::downloadInterval(c.text);
                ADD_FAILURE() << c.text << " was accepted";
            } catch (const DownloadInputError& error) {
                EXPECT_STREQ(error.what(), "Choose an inactivity interval from 5 seconds to 1 hour.");
            }
        }
    }
}

// startDownload checks the interval first. A bad one leaves a message and neither calls the maker
// nor starts a hold. A good one passes the parsed seconds to the maker and starts a hold labelled
// after the folder's last path component.
TEST(AwakeMenu, DownloadWatchStartsWithTheTypedQuietPeriod) {
    MenuFixture f;
    std::vector<std::pair<DownloadTarget, double>> made;
    // Records its arguments, then builds the native monitor on the fixture's executor and clock,
    // so the test sees what startDownload asked for without changing what it gets back.
    const HoldsFeature::DownloadMonitorMaker maker =
        [&](const DownloadTarget& target, double quiet,
            std::function<void(std::optional<std::string>)> finished) {
            made.emplace_back(target, quiet);
            return DownloadMonitor::createNative(target, quiet, f.executor, f.clock, std::move(finished));
        };
    const auto folder = f.state.path() / "Downloads";
    std::filesystem::create_directories(folder);

    AwakeMenu::startDownload(*f.model, folder, true, "4", maker);
    EXPECT_EQ(f.model->message(), "Choose an inactivity interval from 5 seconds to 1 hour.");
    EXPECT_TRUE(made.empty());
    EXPECT_TRUE(f.model->engine().holds().empty());

    // The message is cleared so the next check can't be satisfied by the earlier failure.
    f.model->setMessage(std::nullopt);
    AwakeMenu::startDownload(*f.model, folder, true, "+45", maker);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, (DownloadTarget{folder, DownloadTarget::Mode::folder}));
    EXPECT_EQ(made[0].second, 45);
    ASSERT_EQ(f.model->engine().holds().size(), 1u);
    EXPECT_EQ(f.model->engine().holds()[0].label, "Download: Downloads");
}
