/*
 * Checks the helpers that turn trigger rules and model state into the triggers page's text, button
 * states and rule edits. Most cases are tables fed to pure functions. The save and load-failure
 * cases instead build a model with ModelFixture, and call begin() and then run the executor's
 * pending work so the first rule load finishes before any assertion. To make a load fail, a test
 * puts a plain file named recovery in the state folder and holds an exclusive flock on that
 * folder. The broken rules file then cannot be set aside, so the row and the message about it can
 * be observed.
 */
#include "OculantCore/Triggers/TriggerStore.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantModel/Triggers/TriggersContent.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "support/AppModelFixture.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>

using namespace oculant;
using namespace oculant::test;

namespace {

namespace T = TriggersContent;
using C = TriggerCriterion;

} // namespace

// A paused model shows "Automation paused" for every id. An unpaused one shows the id's entry from
// the map if there is one, and the waiting text if not.
TEST(TriggersContent, StatusFollowsThePauseThenTheModelsMap) {
    const UUID known = UUID::random();
    const UUID unknown = UUID::random();
    // Only one id is mapped, so the unknown id exercises the fallback.
    const std::map<UUID, std::string> statuses{{known, "Keeping awake \u00b7 closed-lid armed"}};
    struct Case {
        bool paused;
        UUID id;
        std::string shown;
    };
    // The four cases cover each combination of paused or not and known or unknown id.
    for (const auto& c : {Case{false, known, "Keeping awake \u00b7 closed-lid armed"},
                          Case{false, unknown, "Waiting for conditions"}, Case{true, known, "Automation paused"},
                          Case{true, unknown, "Automation paused"}})
        EXPECT_EQ(T::status(c.paused, statuses, c.id), c.shown) << c.paused;
}

TEST(TriggersContent, ArmingNeedsEverySixConditionsButDisarmingNone) {
    // In this baseline every blocker is clear and the rule is not armed, so arming is allowed.
    // Each blocker case below flips exactly one fact.
    const T::ArmingFacts ready{.armed = false,
                               .ruleEnabled = true,
                               .triggersEnabled = true,
                               .automationPaused = false,
                               .armingInProgress = false,
                               .controllerBusy = false,
                               .permissionBusy = false};
    EXPECT_TRUE(T::armingEnabled(ready));
    struct Case {
        const char* what;
        void (*change)(T::ArmingFacts&);
    };
    const Case blockers[] = {
        {"rule disabled", [](T::ArmingFacts& f) { f.ruleEnabled = false; }},
        {"triggers off", [](T::ArmingFacts& f) { f.triggersEnabled = false; }},
        {"automation paused", [](T::ArmingFacts& f) { f.automationPaused = true; }},
        {"another arming", [](T::ArmingFacts& f) { f.armingInProgress = true; }},
        {"controller busy", [](T::ArmingFacts& f) { f.controllerBusy = true; }},
        {"permission busy", [](T::ArmingFacts& f) { f.permissionBusy = true; }},
    };
    // With the same blocking fact set, setting armed to true must make the action enabled again,
    // because none of the six facts stops disarming.
    for (const auto& blocker : blockers) {
        // Each case starts from a fresh copy of ready, so one blocker's change cannot leak into
        // the next case.
        T::ArmingFacts facts = ready;
        blocker.change(facts);
        EXPECT_FALSE(T::armingEnabled(facts)) << blocker.what;
        facts.armed = true;
        EXPECT_TRUE(T::armingEnabled(facts)) << "disarming while " << blocker.what;
    }
}

// startOfTomorrow returns the UTC instant at which the next local day begins in the calendar's
// zone. Where local midnight is skipped, that is the first instant that exists. For example, New
// York in June is UTC−4, so 03:59Z is 23:59 local and the next day starts one minute later at
// 04:00Z.
TEST(TriggersContent, UntilTomorrowIsTheNextLocalMidnight) {
    struct Case {
        const char* zone;
        const char* now;
        const char* until;
    };
    const Case cases[] = {
        // One minute before midnight: one minute later.
        {"America/New_York", "2026-06-10T03:59:00Z", "2026-06-10T04:00:00Z"},
        {"Europe/Berlin", "2026-06-10T21:59:30Z", "2026-06-10T22:00:00Z"},
        // Just after midnight: the whole day.
        {"Europe/Berlin", "2026-06-10T22:00:00Z", "2026-06-11T22:00:00Z"},
        // Daylight saving starts that night (02:00 to 03:00): still the next midnight.
        {"America/New_York", "2026-03-07T23:00:00Z", "2026-03-08T05:00:00Z"},
        // Chosen on the day it started: 23 hours long, the next midnight all the same.
        {"America/New_York", "2026-03-08T12:00:00Z", "2026-03-09T04:00:00Z"},
        // A zone whose clocks skip midnight itself (00:00 to 01:00): the day starts at 01:00.
        {"America/Havana", "2026-03-08T04:59:00Z", "2026-03-08T05:00:00Z"},
        {"America/Havana", "2026-03-07T18:00:00Z", "2026-03-08T05:00:00Z"},
        // And the day after it, from 01:00 local.
        {"America/Havana", "2026-03-08T05:00:00Z", "2026-03-09T04:00:00Z"},
        // Clocks back at midnight (01:00 to 00:00): the first midnight.
        {"America/Havana", "2026-11-01T03:59:00Z", "2026-11-01T04:00:00Z"},
    };
    for (const auto& c : cases) {
        // Each case builds its own Calendar from an IANA zone name, so that zone's offset and
        // clock-change rules decide the expected instant.
        const Calendar calendar(c.zone);
        EXPECT_EQ(T::startOfTomorrow(at(c.now), calendar), at(c.until)) << c.zone << " " << c.now;
    }
}

// paused must change only pausedUntil. 300 and 3600 seconds after noon give the fixed choices;
// untilTomorrow lands on the next UTC midnight because the calendar is UTC.
TEST(TriggersContent, PauseItemsSetOnlyPausedUntil) {
    TriggerRule rule("Build", {C::Process{"make"}});
    const Date now = at("2026-06-10T12:00:00Z");
    const Calendar calendar("UTC");
    struct Case {
        T::PauseChoice choice;
        Date until;
    };
    for (const auto& c : {Case{T::PauseChoice::fiveMinutes, now.adding(300)}, Case{T::PauseChoice::oneHour, now.adding(3600)},
                          Case{T::PauseChoice::untilTomorrow, at("2026-06-11T00:00:00Z")}}) {
        // The expectation is a copy of the same rule, so the id and every other field must match
        // exactly.
        TriggerRule expected = rule;
        expected.pausedUntil = c.until;
        EXPECT_EQ(T::paused(rule, c.choice, now, calendar), expected);
    }
}

// A new rule is enabled and named "New trigger". Its one criterion is Power{false}, it has no
// display, lid or low-power options, zero dwell and grace, and no pause.
TEST(TriggersContent, NewRulesAndPresets) {
    const TriggerRule made = T::newRule();
    EXPECT_EQ(made.name, "New trigger");
    EXPECT_TRUE(made.enabled);
    EXPECT_EQ(made.criteria, std::vector<C>{C::Power{false}});
    EXPECT_FALSE(made.displayAwake || made.closedLid || made.lowPowerOverride);
    EXPECT_EQ(made.dwellSeconds, 0);
    EXPECT_EQ(made.graceSeconds, 0);
    EXPECT_FALSE(made.pausedUntil);
    // Two calls give different ids, so every new rule is distinct from the others.
    EXPECT_NE(made.id, T::newRule().id);

    struct Case {
        AgentHookTool tool;
        const char* title;
        const char* process;
    };
    // For each agent tool, the preset pairs the tool's process with a CPU criterion of at least
    // 20%. The rule name is built from the process name.
    for (const auto& c : {Case{AgentHookTool::claude, "Claude Code CLI", "claude"}, Case{AgentHookTool::codex, "Codex CLI", "codex"},
                          Case{AgentHookTool::opencode, "OpenCode CLI", "opencode"}}) {
        EXPECT_EQ(T::agentPresetTitle(c.tool), c.title);
        const TriggerRule preset = T::agentPreset(c.tool);
        EXPECT_EQ(preset.name, std::string("Agent ") + c.process + " \u00b7 decided by: CPU");
        EXPECT_EQ(preset.criteria, (std::vector<C>{C::Process{c.process}, C::CPU{20, true}}));
    }
}

// saveCopy does not store a rule the store refuses. An emptied name becomes the model message
// TriggerRuleMessages::name, and the loaded rules stay as they were. A valid edit is written to
// disk and sets no message.
TEST(TriggersContent, ARefusedCopyBecomesTheMessage) {
    ModelFixture f;
    TriggerRule stored("Build", {C::Process{"make"}});
    // The rule is written before the model exists, so begin() loads it as the starting state.
    TriggerStore(f.state.path()).save({stored});
    auto model = f.make();
    model->begin();
    // Running the queued work completes the load that begin() started.
    f.executor.runPending();

    TriggerRule broken = stored;
    broken.name.clear();
    T::saveCopy(*model, broken);
    EXPECT_EQ(model->message(), std::string(TriggerRuleMessages::name));
    EXPECT_EQ(model->triggers().rules(), std::vector<TriggerRule>{stored});

    TriggerRule off = stored;
    off.enabled = false;
    // The message is cleared first, so the nullopt check below shows that saveCopy set nothing
    // rather than leaving an old message in place.
    model->setMessage(std::nullopt);
    T::saveCopy(*model, off);
    EXPECT_EQ(model->message(), std::nullopt);
    EXPECT_EQ(TriggerStore(f.state.path()).load(), std::vector<TriggerRule>{off});
}

// A failed load keeps its row on the page, whatever message comes later, until the rules load;
// loading them again, or a save once the files are readable, keeps the stored rules.
TEST(TriggersContent, ALoadFailureKeepsItsRowUntilTheRulesLoad) {
    const TriggerRule stored("Build", {C::Process{"make"}});
    // A lambda, because each case makes its own fixture and so its own state folder.
    const auto current = [](const ModelFixture& f) { return f.state.path() / TriggerStore::currentFileName; };
    struct Case {
        const char* name;
        std::function<void(ModelFixture&)> prepare;
        const char* why; // in the row's detail; nullptr: no row
    };
    // An unreadable file is set aside at start; where it cannot be (a file where recovery/ belongs
    // while another process holds the state folder's repair), the load fails and the file stays.
    FileDescriptor repair;
    // The descriptor lives outside the lambda, so the lock stays held after prepare returns and
    // through the load.
    const auto blockRecovery = [&repair](ModelFixture& f) {
        std::ofstream(f.state.path() / "recovery") << "in the way";
        repair.reset(::open(f.state.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A fatal assertion inside the lambda returns only from the lambda: a failed lock is
        // reported, but the case goes on.
        ASSERT_EQ(::flock(repair.get(), LOCK_EX), 0);
    };
    const Case cases[] = {
        {"a file above the size limit",
         [&](ModelFixture& f) {
             blockRecovery(f);
             std::ofstream(current(f)).close();
             // An empty file is made and then extended to 1 MiB past maximumFileSize, so the size
             // check rejects it before any parsing.
             std::filesystem::resize_file(current(f), TriggerStore::maximumFileSize + 1024 * 1024);
         },
         "the file is too large to read"},
        {"a file that is no JSON",
         [&](ModelFixture& f) {
             blockRecovery(f);
             // A cut-off JSON object: small enough to be read, but it fails to parse.
             std::ofstream(current(f)) << "{\"rules\":";
         },
         "valid JSON"},
        {"no files", [](ModelFixture&) {}, nullptr},
        {"readable files", [&](ModelFixture& f) { TriggerStore(f.state.path()).save({stored}); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Closing the previous case's descriptor releases its lock, so it cannot block this case's
        // fresh fixture.
        repair.reset();
        ModelFixture f;
        c.prepare(f);
        auto model = f.make();
        model->begin();
        f.executor.runPending();
        // A later start-up problem takes the message.
        model->setMessage("Couldn't register the hot key ⌃⌥⌘D: another program uses it.");

        // The row comes from the triggers' load failure, not from the message, so it survives the
        // unrelated message set just above.
        const auto row = T::loadFailureRow(*model);
        if (!c.why) {
            EXPECT_FALSE(row.has_value());
            continue;
        }
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->title, "Saved triggers couldn't be loaded");
        // The detail must hold the case's reason, end with the fixed sentence, and not repeat the
        // start-up message text.
        EXPECT_NE(row->detail.find(c.why), std::string::npos) << row->detail;
        EXPECT_TRUE(row->detail.ends_with(
            ". No saved rule acts until the rules load; Oculant doesn't write over their files meanwhile."))
            << row->detail;
        EXPECT_EQ(row->detail.find("Couldn't load triggers"), std::string::npos) << row->detail;

        // Still unreadable: trying again and saving change nothing on disk and keep the row.
        const auto size = std::filesystem::file_size(current(f));
        // While the file is still unreadable, loading again fails and save throws instead of
        // writing; the unchanged file size confirms nothing was written.
        model->triggers().loadAgain();
        EXPECT_THROW(model->triggers().save(T::newRule()), std::exception);
        EXPECT_EQ(std::filesystem::file_size(current(f)), size);
        EXPECT_TRUE(T::loadFailureRow(*model).has_value());

        // The files made readable again (a backup put back): a save keeps the rules they hold.
        std::filesystem::remove(current(f));
        // Once a readable file holds the stored rule, the next save produces the stored rule
        // followed by the added one, on disk and in memory.
        TriggerStore(f.state.path()).save({stored});
        const TriggerRule added = T::newRule();
        model->triggers().save(added);
        EXPECT_EQ(TriggerStore(f.state.path()).load(), (std::vector<TriggerRule>{stored, added}));
        EXPECT_EQ(model->triggers().rules(), (std::vector<TriggerRule>{stored, added}));
        // The successful save removes the failure row, but leaves the hot-key message from earlier
        // untouched.
        EXPECT_FALSE(T::loadFailureRow(*model).has_value());
        EXPECT_EQ(model->message(), "Couldn't register the hot key ⌃⌥⌘D: another program uses it.");
    }
}

// The start-up message "Couldn't load triggers: …" is cleared by a successful loadAgain, which
// also takes the rules from disk.
TEST(TriggersContent, LoadingAgainTakesTheStoredRulesAndEndsTheStartupMessage) {
    ModelFixture f;
    // A lone "[" cannot be parsed as JSON.
    std::ofstream(f.state.path() / TriggerStore::currentFileName) << "[";
    // So that the file cannot be set aside: a file where recovery/ belongs while another process
    // holds the state folder's repair.
    std::ofstream(f.state.path() / "recovery") << "in the way";
    FileDescriptor repair(::open(f.state.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(repair.get(), LOCK_EX), 0);
    auto model = f.make();
    model->begin();
    f.executor.runPending();
    ASSERT_TRUE(model->message().has_value());
    EXPECT_TRUE(model->message()->starts_with("Couldn't load triggers: "));
    // The lock is dropped before the file is replaced and loaded again.
    repair.reset();

    // The broken file is replaced by a valid one holding one rule.
    std::filesystem::remove(f.state.path() / TriggerStore::currentFileName);
    const TriggerRule stored("Build", {C::Process{"make"}});
    TriggerStore(f.state.path()).save({stored});
    model->triggers().loadAgain();
    EXPECT_EQ(model->triggers().rules(), std::vector<TriggerRule>{stored});
    EXPECT_FALSE(model->triggers().loadFailure().has_value());
    EXPECT_EQ(model->message(), std::nullopt);
}

// The card's condition lines read as what the rule waits for, never as facts of the moment:
// "While" before the first, "and" before the others, names and acronyms as they stand.
TEST(TriggersContent, ConditionLinesReadAsTheRulesConditions) {
    // The locale passed to conditionLines for the wording checked below.
    const std::optional<std::string> inEnglish = "en_US";
    // Wraps a WeeklySchedule of day numbers and start and end minutes into a criterion. For
    // example, 540 and 1020 render as 09:00–17:00, and days {2, 6} as Mon, Fri, which makes 1
    // Sunday.
    const auto weekly = [](std::set<std::int64_t> days, std::int64_t start, std::int64_t end) {
        return C(C::Schedule{WeeklySchedule{std::move(days), start, end}});
    };
    // Lines follow the order of the criteria, and an empty list gives no lines. Schedules read
    // "During" first and "and during" later. Idle 300 seconds reads as 5.0 minutes, Power{true} as
    // on battery, Power{false} as adapter connected, and CPU{30, true} as at least 30%.
    const struct {
        const char* name;
        std::vector<C> criteria;
        std::vector<std::string> lines;
    } cases[] = {
        {"none", {}, {}},
        {"a process, then a counter",
         {C::Process{"ocusleeper"}, C::CPU{30, true}},
         {"While ocusleeper is running", "and CPU use at least 30%"}},
        {"a name keeps its case", {C::Process{"Firefox"}}, {"While Firefox is running"}},
        {"an application", {C::Application{"org.example.Editor", true}}, {"While org.example.Editor is frontmost"}},
        {"a process instance", {C::ProcessInstance{ProcessIdentity{4812, 99}}}, {"While process 4812 is running"}},
        {"a schedule, first and later",
         {weekly({2, 6}, 540, 1020), C::Power{false}, weekly({1}, 0, 60)},
         {"During Mon, Fri \u00B7 09:00\u201317:00", "and power adapter connected",
          "and during Sun \u00B7 00:00\u201301:00"}},
        {"ordinary words in lower case",
         {C::Power{true}, C::Battery{20, 100}, C::Mirrored{true}, C::Gateway{"192.168.1.1"},
          C::Volume{"/mnt/backup"}, C::Idle{300, false}},
         {"While on battery", "and battery 20\u2013100%", "and displays are mirrored", "and gateway in 192.168.1.1",
          "and volume mounted at /mnt/backup", "and idle at most 5.0 minutes"}},
        {"acronyms and numbers as they stand",
         {C::Network{"10.0.0.0/8"}, C::DNS{"fd00::53"}, C::WiFi{{'H', 'o', 'm', 'e'}}, C::Displays{1, 2, true},
          C::USB{USBDeviceIdentity{0x05ac, 0x12a8, "A1B2"}, "Phone"}},
         {"While IP address in 10.0.0.0/8", "and DNS server in fd00::53", "and Wi-Fi network is Home",
          "and 1\u20132 external displays", "and USB connected: Phone"}},
        {"throughput", {C::NetworkThroughput{100, true}, C::DiskThroughput{1000, false}},
         {"While network at least 100 KB/s", "and disk at most 1000 KB/s"}},
    };
    // SCOPED_TRACE attaches the case name to any failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(T::conditionLines(c.criteria, inEnglish), c.lines);
    }
}
