#include "OculantCore/Power/NativeAssertions.h"
#include "OculantCore/Power/PowerAssertionError.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Features/StatusPresentation.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/ModelCore.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantCore/Triggers/TriggerStore.h"
#include "support/AppModelFixture.h"
#include "support/DeepJSON.h"
#include "support/ManualExecutor.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

std::vector<std::string> assertionNames(AssertionTable& table) {
    std::vector<std::string> names;
    const auto byProcess = table.copyAssertionsByProcess();
    if (!byProcess)
        return names;
    for (const auto& [pid, assertions] : *byProcess)
        for (const auto& properties : assertions)
            if (properties.contains("AssertName"))
                names.push_back(properties["AssertName"].get<std::string>());
    return names;
}

} // namespace

TEST(AppModel, RestoresASavedTimedHoldAndEndsItAtItsExpiry) {
    ModelFixture f;
    const Hold saved = f.savedHold(HoldSource::url, 30, "Render");
    StateStore(f.state.path()).save(EngineSnapshot{{saved}, false});
    AssertionTable table(f.sim.path() / "assertions", f.clock);
    auto assertions = std::make_shared<NativeAssertions>(table);

    auto model = f.make(assertions);
    model->begin();
    f.executor.runPending();
    ASSERT_EQ(model->engine().holds().size(), 1u);
    EXPECT_EQ(model->engine().holds()[0].id, saved.id);
    EXPECT_EQ(assertionNames(table), std::vector<std::string>{"Oculant: Render"});
    EXPECT_TRUE(model->holds().hasTickTimer());

    f.executor.advance(29);
    EXPECT_EQ(model->engine().holds().size(), 1u);
    f.executor.advance(2);
    EXPECT_TRUE(model->engine().holds().empty());
    EXPECT_TRUE(f.savedHolds().holds.empty());
    EXPECT_TRUE(assertionNames(table).empty());
    EXPECT_FALSE(model->holds().hasTickTimer());
    EXPECT_EQ(f.executor.scheduledTimerCount(), 0u);

    // The session was recorded as a timer that ran out.
    ASSERT_EQ(model->history().sessions().records().size(), 1u);
    EXPECT_EQ(model->history().sessions().records()[0].endReason, HoldEndReason::expired);
}

TEST(AppModel, AnIdleModelSchedulesNothing) {
    ModelFixture f;
    auto assertions = std::make_shared<RecordingAssertions>();
    auto model = f.make(assertions);
    model->begin();
    f.executor.runPending();
    EXPECT_FALSE(model->holds().hasTickTimer());
    EXPECT_EQ(f.executor.scheduledTimerCount(), 0u);
    EXPECT_FALSE(model->message().has_value());
    // The first commit writes the (empty) holds file.
    EXPECT_TRUE(std::filesystem::exists(f.state / "holds.json"));
}

TEST(AppModel, KeepsOnlyHoldsThatMaySurviveARestart) {
    ModelFixture f;
    StateStore(f.state.path())
        .save(EngineSnapshot{{f.savedHold(HoldSource::lease, 300), f.savedHold(HoldSource::cli, 300),
                              f.savedHold(HoldSource::cli, -1)},
                             false});
    auto model = f.make(std::make_shared<RecordingAssertions>());
    model->begin();
    ASSERT_EQ(model->engine().holds().size(), 1u);
    EXPECT_EQ(model->engine().holds()[0].source, HoldSource::cli);
    EXPECT_EQ(f.savedHolds().holds.size(), 1u);
}

TEST(AppModel, UnreadableSavedHoldsPauseAutomation) {
    ModelFixture f;
    writeFile(f.state / "holds.json", "{not json");
    auto model = f.make(std::make_shared<RecordingAssertions>());
    ASSERT_TRUE(model->message().has_value());
    EXPECT_EQ(model->message()->rfind("Couldn't read saved holds. Automation is paused: ", 0), 0u);
    EXPECT_TRUE(model->engine().automationPaused());
}

namespace {

std::vector<std::filesystem::path> recoveryEntries(const std::filesystem::path& state) {
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(state / "recovery", error))
        entries.push_back(entry.path());
    return entries;
}

} // namespace

// Whatever stands at holds.json that cannot be read is set aside by a rename (no read, so nothing
// is too large, unreadable or blocking to keep) before the first save replaces it; the status
// names the reason and the file kept.
TEST(AppModel, AnUnreadableHoldsFileIsSetAsideBeforeItIsReplaced) {
    using namespace std::string_literals;
    enum class Entry { text, folder, fifo, large };
    struct Case {
        const char* name;
        Entry entry;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"not JSON", Entry::text, "{not json", "The data isn't valid JSON"},
        {"the holds named twice", Entry::text,
         R"({"holds":[{"id":"0D2EF8DD-5123-4604-A2EB-EEE8165F1D9D","source":"cli","label":"a","createdAt":800000000,"displayAwake":false,"lowPowerOverride":false}],"automationPaused":false,"holds":[]})",
         "Duplicate key \"holds\"."},
        {"a NUL byte after the object", Entry::text, "{\"holds\":[],\"automationPaused\":false}\0{}"s,
         "The data isn't valid JSON"},
        {"a folder", Entry::folder, "", "something other than a file is in its place"},
        {"a FIFO", Entry::fifo, "", "something other than a file is in its place"},
        {"larger than the reader takes", Entry::large, "", "the file is too large to read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        const auto holds = f.state / "holds.json";
        switch (c.entry) {
        case Entry::text: writeFile(holds, c.text); break;
        case Entry::folder: std::filesystem::create_directory(holds); break;
        case Entry::fifo: ASSERT_EQ(::mkfifo(holds.c_str(), 0600), 0); break;
        case Entry::large:
            writeFile(holds, "{");
            std::filesystem::resize_file(holds, StateStore::maximumFileSize + 1);
            break;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(holds.c_str(), &before), 0);
        auto model = f.make(std::make_shared<RecordingAssertions>());
        model->begin();

        // The entry itself went to recovery/, untouched...
        const auto kept = recoveryEntries(f.state.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].filename().string().starts_with("holds-")) << kept[0];
        struct stat after {};
        ASSERT_EQ(::lstat(kept[0].c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (c.entry == Entry::text) {
            EXPECT_EQ(readFile(kept[0]), c.text);
        }
        // ...and holds.json now holds the paused, empty state.
        const auto saved = f.savedHolds();
        EXPECT_TRUE(saved.holds.empty());
        EXPECT_TRUE(saved.automationPaused);
        ASSERT_TRUE(model->message().has_value());
        EXPECT_TRUE(model->message()->starts_with("Couldn't read saved holds. Automation is paused: ")) << *model->message();
        EXPECT_NE(model->message()->find(c.reason), std::string::npos) << *model->message();
        EXPECT_TRUE(model->message()->ends_with(" The file is kept as " + kept[0].string() + ".")) << *model->message();
        const auto status = f.control(*model, ControlRequest{});
        ASSERT_TRUE(status.message.has_value());
        EXPECT_TRUE(status.message->starts_with("Couldn't read saved holds at start: ")) << *status.message;
        EXPECT_NE(status.message->find(c.reason), std::string::npos) << *status.message;
        EXPECT_NE(status.message->find(" The file is kept as " + kept[0].string() + "."), std::string::npos)
            << *status.message;
    }
}

// A file that was neither read nor set aside is never saved over: automation stays paused, the
// status says why, and each try to save sets it aside first, until one can.
TEST(AppModel, AnUnreadableHoldsFileThatCannotBeSetAsideIsNeverSavedOver) {
    ModelFixture f;
    writeFile(f.state / "holds.json", "{not json");
    // A file where "recovery" goes, while another process holds the state folder's repair.
    writeFile(f.state / "recovery", "in the way");
    FileDescriptor repair(::open(f.state.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(repair.get(), LOCK_EX), 0);
    auto model = f.make(std::make_shared<RecordingAssertions>());
    model->begin();
    f.executor.runPending();

    EXPECT_EQ(readFile(f.state / "holds.json"), "{not json");
    ASSERT_TRUE(model->message().has_value());
    EXPECT_NE(model->message()->find("the saved holds could not be read, and setting them aside failed: another "
                                     "Oculant process is repairing its folder (" +
                                     (f.state / "recovery").string() + ")."),
              std::string::npos)
        << *model->message();
    EXPECT_TRUE(model->engine().automationPaused());
    EXPECT_EQ(model->status().statusLine(), "Sleeping normally · Couldn't read saved holds, not saved over");
    const auto status = f.control(*model, ControlRequest{});
    ASSERT_TRUE(status.message.has_value());
    EXPECT_TRUE(status.message->starts_with("Couldn't read saved holds at start: The data isn't valid JSON"))
        << *status.message;
    EXPECT_NE(status.message->find("It couldn't be set aside yet, so nothing is saved over it: another Oculant "
                                   "process is repairing its folder"),
              std::string::npos)
        << *status.message;
    // A hold the user starts cannot be saved, so it does not stand.
    model->holds().start(3600, false);
    EXPECT_TRUE(model->engine().holds().empty());
    EXPECT_EQ(readFile(f.state / "holds.json"), "{not json");

    // Once the repair is over, the next try sets the file aside and saves; the file that stood
    // where "recovery" goes is kept beside it.
    repair.reset();
    f.executor.advance(ModelCore::saveRetryInterval);
    const auto kept = recoveryEntries(f.state.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), "{not json");
    EXPECT_TRUE(f.savedHolds().automationPaused);
    int strays = 0;
    for (const auto& entry : std::filesystem::directory_iterator(f.state.path()))
        if (entry.path().filename().string().starts_with("recovery.set-aside-")) {
            ++strays;
            EXPECT_EQ(readFile(entry.path()), "in the way");
        }
    EXPECT_EQ(strays, 1);
    EXPECT_EQ(model->status().statusLine(),
              "Sleeping normally · Couldn't read saved holds, kept as recovery/" + kept[0].filename().string());
    EXPECT_NE(f.control(*model, ControlRequest{}).message.value_or("").find(" The file is kept as " + kept[0].string()),
              std::string::npos);
}

// The pause that an unreadable holds file brings is explained where the user looks: the status
// line, `oculant status` and the log, each naming the copy kept; once automation runs again the
// news is gone, also from a later pause.
TEST(AppModel, AnUnreadableHoldsFileIsReportedWithTheCopyKept) {
    ModelFixture f;
    writeFile(f.state / "holds.json", "{not json");
    testing::internal::CaptureStderr();
    auto model = f.make(std::make_shared<RecordingAssertions>());
    const std::string log = testing::internal::GetCapturedStderr();
    model->begin();
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(f.state / "recovery"))
        copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    const auto copy = copies[0];
    const std::string kept = " The file is kept as " + copy.string() + ".";

    ASSERT_TRUE(model->message().has_value());
    EXPECT_TRUE(model->message()->ends_with(kept)) << *model->message();
    EXPECT_NE(log.find("error: Couldn't read saved holds. Automation is paused: "), std::string::npos) << log;
    EXPECT_NE(log.find(kept), std::string::npos) << log;
    EXPECT_EQ(model->status().statusLine(),
              "Sleeping normally · Couldn't read saved holds, kept as recovery/" + copy.filename().string());
    const auto status = f.control(*model, ControlRequest{});
    EXPECT_EQ(status.message, "Couldn't read saved holds at start: The data isn't valid JSON (at byte 3). The file is "
                              "kept as " + copy.string() + ". Automation stays paused until you resume it.");

    model->holds().resumeAutomation();
    EXPECT_EQ(model->status().statusLine(), "Sleeping normally");
    EXPECT_EQ(f.control(*model, ControlRequest{}).message, std::nullopt);
    EXPECT_TRUE(f.control(*model, ControlRequest{.action = ControlAction::stopAll}).ok);
    ASSERT_TRUE(model->engine().automationPaused());
    EXPECT_EQ(model->status().statusLine(), "Sleeping normally");
    EXPECT_EQ(f.control(*model, ControlRequest{}).message, std::nullopt);
}

TEST(AppModel, BeginRemovesTheTemporaryFilesOfSavesCutShort) {
    ModelFixture f;
    const std::vector<std::string> leftovers{".holds.json.oculant-save-a1B2c3", "recovery/.settings-x.json.oculant-save-Q9q9Q9"};
    const std::vector<std::string> kept{".holds.json.a1B2c3", "recovery/settings-x.json"};
    for (const auto& name : leftovers)
        writeFile(f.state / name, "partial");
    for (const auto& name : kept)
        writeFile(f.state / name, "the user's");
    auto model = f.make(std::make_shared<RecordingAssertions>());
    model->begin();
    for (const auto& name : leftovers)
        EXPECT_FALSE(std::filesystem::exists(f.state / name)) << name;
    for (const auto& name : kept)
        EXPECT_EQ(readFile(f.state / name), "the user's") << name;
}

TEST(AppModel, UnreadableSettingsEnterRecoveryWithoutLoadingHolds) {
    ModelFixture f;
    StateStore(f.state.path()).save(EngineSnapshot{{f.savedHold(HoldSource::cli, 300)}, false});
    writeFile(f.state / "settings.json", "this is not JSON");
    auto model = f.make(std::make_shared<RecordingAssertions>());
    ASSERT_TRUE(model->settingsRecoveryIssue().has_value());
    EXPECT_EQ(model->message()->rfind("Couldn't read settings: ", 0), 0u);
    EXPECT_TRUE(model->engine().holds().empty());
    EXPECT_TRUE(model->engine().automationPaused());
    model->begin();
    const auto saved = f.savedHolds();
    EXPECT_TRUE(saved.holds.empty());
    EXPECT_TRUE(saved.automationPaused);
    // The holds the file held were not read, and are kept before it was replaced.
    const auto kept = recoveryEntries(f.state.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().starts_with("holds-")) << kept[0];
    ASSERT_EQ(StateStore(f.state.path()).load().holds.size(), 0u);
    EXPECT_EQ(parseJSON(readFile(kept[0]))["holds"].size(), 1u);
    EXPECT_EQ(model->status().statusLine(),
              "Sleeping normally · Saved holds not restored, kept as recovery/" + kept[0].filename().string());
}

TEST(AppModel, AFailedSyncShowsTheErrorAndRetriesOnTheMonotonicRhythm) {
    ModelFixture f;
    auto assertions = std::make_shared<RecordingAssertions>();
    auto model = f.make(assertions);
    model->begin();
    model->holds().start(std::nullopt, false);
    ASSERT_EQ(model->engine().holds().size(), 1u);

    assertions->failing = true;
    f.executor.advance(20); // the 20th tick re-synchronises, and fails
    EXPECT_EQ(model->message(), "Couldn't keep the Mac awake: the assertion was refused.");
    const int afterFailure = assertions->synchronizations;
    f.executor.advance(3); // no successful sync since: every tick retries
    EXPECT_EQ(assertions->synchronizations, afterFailure + 3);

    assertions->failing = false;
    f.executor.advance(1);
    const int recovered = assertions->synchronizations;
    // The wall clock is set back an hour: the rhythm goes on regardless.
    f.clock.setWallClock(f.clock.now().adding(-3600));
    f.executor.advance(19);
    EXPECT_EQ(assertions->synchronizations, recovered);
    f.executor.advance(1);
    EXPECT_EQ(assertions->synchronizations, recovered + 1);
}

TEST(AppModel, TheFirstTickAfterTheMachineSleptRenewsTheLapsedAssertions) {
    ModelFixture f;
    AssertionTable table(f.sim.path() / "assertions", f.clock);
    auto model = f.make(std::make_shared<NativeAssertions>(table));
    model->begin();
    model->holds().start(std::nullopt, false);
    f.executor.advance(5);
    ASSERT_EQ(assertionNames(table), std::vector<std::string>{"Oculant: Keep awake"});

    // Ten minutes asleep: the assertion's 90-second timeout ran out on the continuous clock,
    // while the uptime moved on by nothing.
    f.clock.sleep(600);
    EXPECT_TRUE(assertionNames(table).empty());
    // The wake reaches the model as the shell's notice, which ticks it at once.
    model->holds().tick();
    EXPECT_EQ(assertionNames(table), std::vector<std::string>{"Oculant: Keep awake"});
}

TEST(AppModel, ControlRepliesCarryTheStateAfterTheCommit) {
    ModelFixture f;
    auto assertions = std::make_shared<RecordingAssertions>();
    auto model = f.make(assertions);
    model->begin();

    ControlRequest start;
    start.action = ControlAction::start;
    start.duration = 3600;
    start.label = "Build";
    const auto started = f.control(*model, start);
    ASSERT_TRUE(started.ok) << started.message.value_or("");
    ASSERT_TRUE(started.id.has_value());
    ASSERT_TRUE(started.snapshot.has_value());
    ASSERT_EQ(started.snapshot->holds.size(), 1u);
    EXPECT_EQ(started.snapshot->holds[0].source, HoldSource::cli);
    EXPECT_EQ(f.savedHolds().holds.size(), 1u);
    EXPECT_EQ(assertions->lastHolds.size(), 1u);

    const auto status = f.control(*model, ControlRequest{});
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.appPID, 4242);

    ControlRequest renewWithLid;
    renewWithLid.action = ControlAction::renew;
    renewWithLid.id = started.id;
    renewWithLid.closedLid = true;
    const auto refused = f.control(*model, renewWithLid);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, "invalidRequest");
    EXPECT_FALSE(refused.snapshot.has_value());

    model->lifecycle().shutdown();
    EXPECT_TRUE(f.savedHolds().holds.empty());
    EXPECT_EQ(assertions->releases, 1);
    const auto quitting = f.control(*model, ControlRequest{});
    EXPECT_FALSE(quitting.ok);
    EXPECT_EQ(quitting.code, "unavailable");
    EXPECT_EQ(quitting.message, "Oculant is quitting.");
}

TEST(AppModel, ObserversHearOnlyRealChanges) {
    ModelFixture f;
    auto model = f.make(std::make_shared<RecordingAssertions>());
    std::vector<ModelField> heard;
    model->observe([&](ModelField field) {
        if (field == ModelField::message)
            heard.push_back(field);
    });
    model->setMessage("A");
    model->setMessage("A");
    model->setMessage(std::nullopt);
    model->setMessage(std::nullopt);
    EXPECT_EQ(heard.size(), 2u);
}

TEST(AppModel, TooDeeplyNestedTriggersAreReportedAtStart) {
    ModelFixture f;
    writeFile(f.state / "triggers.json", withLeadingMember(R"([{"name":"A"}])", nestedArrays(30'000)));
    auto model = f.make(std::make_shared<RecordingAssertions>());
    ASSERT_TRUE(model->message().has_value());
    // Set aside at start, unread, and named.
    const auto kept = recoveryEntries(f.state.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(*model->message(), "Couldn't load triggers: The data is nested too deeply to read (at byte 520). The "
                                 "file is kept as " + kept[0].string() + ".");
    EXPECT_TRUE(model->triggers().rules().empty());
}

TEST(AppModel, EveryServiceIsRequired) {
    using Remove = std::function<void(AppServices&)>;
    const std::pair<const char*, Remove> cases[] = {
        {"readPower", [](AppServices& s) { s.readPower = nullptr; }},
        {"assertions", [](AppServices& s) { s.assertions.reset(); }},
        {"executor", [](AppServices& s) { s.executor = nullptr; }},
        {"clock", [](AppServices& s) { s.clock = nullptr; }},
        {"closedLid", [](AppServices& s) { s.closedLid.reset(); }},
        {"helperMigration", [](AppServices& s) { s.helperMigration.reset(); }},
        {"closedLidPermission", [](AppServices& s) { s.closedLidPermission.reset(); }},
        {"updater", [](AppServices& s) { s.updater.reset(); }},
        {"feedback", [](AppServices& s) { s.feedback.reset(); }},
        {"driveAlive", [](AppServices& s) { s.driveAlive.reset(); }},
        {"triggerSources", [](AppServices& s) { s.triggerSources.reset(); }},
        {"glyphImageDecoder", [](AppServices& s) { s.glyphImageDecoder.reset(); }},
        {"customGlyphs", [](AppServices& s) { s.customGlyphs.reset(); }},
        {"asking", [](AppServices& s) { s.asking.reset(); }},
    };
    for (const auto& [name, remove] : cases) {
        ModelFixture f;
        AppServices services = f.services();
        remove(services);
        try {
            AppModel::create(std::move(services));
            ADD_FAILURE() << name << ": created";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), "AppServices." + std::string(name) + " is missing.");
        }
    }
}

// Without anyone to ask, closed lid on battery is refused at once and shortcuts are stored
// without being registered anywhere.
TEST(AppModel, TheStandInForTheUserAsksNobody) {
    ModelFixture f;
    f.power = PowerState{true, 80, false};
    AppServices services = f.services();
    services.asking = std::make_shared<UnavailableUserAsking>();
    auto model = AppModel::create(std::move(services));
    model->begin();
    f.executor.runPending();

    model->holds().start(3600, false);
    ASSERT_EQ(model->engine().holds().size(), 1u);
    std::optional<bool> refused;
    model->closedLid().set({.hold = model->engine().holds().front().id, .origin = ChangeOrigin::user},
                           [&](auto failure) { refused = static_cast<bool>(failure); });
    f.executor.runPending();
    EXPECT_EQ(refused, true);
    EXPECT_FALSE(model->engine().holds().front().wantsClosedLid());

    const AwakeShortcut shortcut{5, AwakeShortcut::commandModifier, "K"};
    model->settingsChanges().assignShortcut(shortcut, ShortcutAction::stop);
    EXPECT_EQ(model->settings().shortcuts.at(ShortcutAction::stop), shortcut);
}

TEST(AppModel, UpdateChecksReachTheUpdater) {
    ModelFixture f;
    auto model = f.make(std::make_shared<RecordingAssertions>());
    model->lifecycle().checkForUpdates();
    model->lifecycle().setAutomaticUpdateChecks(true);
    model->lifecycle().setAutomaticUpdateChecks(false);
    EXPECT_EQ(f.updater->calls,
              (std::vector<std::string>{"check", "automaticChecks:true", "automaticChecks:false"}));
}

TEST(AppModel, BeginStartsTheServicesAndShutdownStopsThem) {
    ModelFixture f;
    auto model = f.make(std::make_shared<RecordingAssertions>());
    model->begin();
    EXPECT_EQ(f.updater->calls, std::vector<std::string>{"start"});
    // The migration and the permission check wait for the first turn after start-up.
    EXPECT_TRUE(f.helperMigration->calls.empty());
    EXPECT_TRUE(f.closedLidPermission->calls.empty());
    f.executor.runPending();
    EXPECT_EQ(f.helperMigration->calls, std::vector<std::string>{"run"});
    EXPECT_EQ(f.closedLidPermission->calls, std::vector<std::string>{"refresh"});
    EXPECT_EQ(f.updater->activity(), UpdateActivity::idle);

    // Every commit configures drive alive with whether holds keep the machine awake.
    ASSERT_FALSE(f.driveAlive->configurations.empty());
    EXPECT_FALSE(f.driveAlive->configurations.back().awake);
    model->holds().start(600, false);
    EXPECT_TRUE(f.driveAlive->configurations.back().awake);
    ASSERT_FALSE(f.feedback->updates.empty());
    EXPECT_EQ(f.feedback->updates.back().holds, model->engine().holds());

    model->lifecycle().shutdown();
    EXPECT_EQ(f.closedLid->calls, std::vector<std::string>{"invalidate"});
    EXPECT_TRUE(f.feedback->stopped());
    EXPECT_TRUE(f.driveAlive->stopped());
}

// A trigger file that cannot be read is set aside at start and named with the reason; the rules
// of the other file still count, and the next save writes both files again.
TEST(AppModel, AnUnreadableTriggerFileIsSetAsideAndNamed) {
    ModelFixture f;
    const TriggerRule rule("Builds", {TriggerCriterion::Process{"make"}});
    TriggerStore(f.state.path()).save({rule});
    const std::string duplicate = R"({"schemaVersion":1,"rules":[],"legacy":[],"rules":[]})";
    writeFile(f.state / "triggers-v2.json", duplicate);
    auto model = f.make(std::make_shared<RecordingAssertions>());
    const auto kept = recoveryEntries(f.state.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), duplicate);
    EXPECT_EQ(model->message(),
              "Couldn't load triggers: Duplicate key \"rules\". The file is kept as " + kept[0].string() + ".");
    ASSERT_EQ(model->triggers().rules().size(), 1u);
    EXPECT_EQ(model->triggers().rules()[0].name, "Builds");
    // `oculant status` names it too, until the rules are next saved.
    model->begin();
    model->setMessage(std::nullopt);
    EXPECT_EQ(f.control(*model, ControlRequest{}).message,
              "Couldn't load triggers: Duplicate key \"rules\". The file is kept as " + kept[0].string() + ".");
    model->triggers().save(TriggerRule("Tests", {TriggerCriterion::Process{"ctest"}}));
    EXPECT_EQ(f.control(*model, ControlRequest{}).message, std::nullopt);
}
