/*
 * Tests how the control feature answers requests. It checks how model state gates actions: normal
 * running, settings recovery, and an update in progress. It also checks that a low-power override
 * reaches a hold, that a failed save of holds.json is a system failure, that status requests write
 * nothing and renew assertions only after the refresh interval, and that only requests that change
 * something notify observers or post work. Further tests cover how a closed-lid start that cannot
 * enable ends its hold once the asynchronous answer arrives, and which kept files `status` names.
 * Each test drives a `ModelFixture` with its fake clock and executor through `f.control`, then
 * inspects the reply, the model and the state folder.
 */
#include "OculantModel/Features/ControlFeature.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// Start, lease and runner requests get a 600-second duration; every other action gets none.
ControlRequest request(ControlAction action) {
    ControlRequest r;
    r.action = action;
    if (action == ControlAction::start || action == ControlAction::lease || action == ControlAction::runner)
        r.duration = 600;
    return r;
}

// `message` is compared only when set; `snapshot` says whether the reply must carry a snapshot.
struct Expected {
    bool ok;
    std::optional<std::string> code;
    std::optional<std::string> message; // checked when set
    bool snapshot;
};

} // namespace

TEST(ControlFeature, GatesAndBranchesByModelState) {
    using A = ControlAction;
    // In recovery the model's message leads the attention text.
    const std::string recoveryAttention = "Couldn't read settings: The data isn't valid JSON (at byte 2).";
    const std::string unchecked = "Closed-lid permission hasn't been checked.";
    const std::string note = " oculant helper is deprecated. Use oculant lid-permission.";
    // "recovering" starts the model on an unreadable settings.json; "updating" makes the fake
    // updater block after `begin`.
    enum class State { running, recovering, updating };
    struct Case {
        const char* name;
        State state;
        ControlAction action;
        Expected expected;
    };
    // During an update only status and stop-all succeed, and the refusals carry no snapshot. In
    // recovery, start, toggle and helper setup are refused with "settingsRecovery", while status,
    // stop-all, helper status and lid removal still get through; the lid removal reaches the
    // manager and fails with its error.
    const Case cases[] = {
        {"status", State::running, A::status, {true, std::nullopt, std::nullopt, true}},
        {"lid status", State::running, A::lidPermissionStatus, {true, std::nullopt, unchecked, true}},
        {"helper status", State::running, A::helperStatus, {true, std::nullopt, unchecked + note, true}},
        {"lid install fails", State::running, A::lidPermissionInstall,
         {false, "permissionFailure", "Closed-lid permission can't be set up on this system yet.", true}},
        {"recovery lid removal fails", State::recovering, A::lidPermissionRemove,
         {false, "permissionFailure", "Closed-lid permission can't be removed on this system yet.", true}},
        {"prepare update", State::running, A::prepareUpdate,
         {true, std::nullopt, "Prepared for update. Unexpired timers will keep their original deadlines.", false}},
        {"update prepare update", State::updating, A::prepareUpdate,
         {false, "unavailable", "Oculant is installing an update.", false}},
        {"recovery start", State::recovering, A::start, {false, "settingsRecovery", recoveryAttention, true}},
        {"recovery toggle", State::recovering, A::toggle, {false, "settingsRecovery", recoveryAttention, true}},
        {"recovery helper setup", State::recovering, A::helperSetup, {false, "settingsRecovery", recoveryAttention, true}},
        {"recovery status", State::recovering, A::status, {true, std::nullopt, recoveryAttention, true}},
        {"recovery stop all", State::recovering, A::stopAll, {true, std::nullopt, std::nullopt, true}},
        {"recovery helper status", State::recovering, A::helperStatus, {true, std::nullopt, unchecked + note, true}},
        {"update status", State::updating, A::status, {true, std::nullopt, std::nullopt, true}},
        {"update release", State::updating, A::stopAll, {true, std::nullopt, std::nullopt, true}},
        {"update start", State::updating, A::start, {false, "unavailable", "Oculant is installing an update.", false}},
        {"update lid status", State::updating, A::lidPermissionStatus,
         {false, "unavailable", "Oculant is installing an update.", false}},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        if (c.state == State::recovering)
            writeFile(f.state / "settings.json", "{");
        auto model = f.make();
        // Set before `begin`, so any install or remove fails with a known text that the cases can
        // match.
        f.closedLidPermission->installResult = ClosedLidPermissionManaging::Result::failed;
        f.closedLidPermission->installError = "Closed-lid permission can't be set up on this system yet.";
        f.closedLidPermission->removeResult = ClosedLidPermissionManaging::Result::failed;
        f.closedLidPermission->removeError = "Closed-lid permission can't be removed on this system yet.";
        model->begin();
        if (c.state == State::updating)
            f.updater->blocks = true;
        const auto reply = f.control(*model, request(c.action));
        EXPECT_EQ(reply.ok, c.expected.ok) << c.name << ": " << reply.message.value_or("");
        EXPECT_EQ(reply.code, c.expected.code) << c.name;
        if (c.expected.message) {
            EXPECT_EQ(reply.message, c.expected.message) << c.name;
        }
        EXPECT_EQ(reply.snapshot.has_value(), c.expected.snapshot) << c.name;
        // Only successful status and prepareUpdate replies carry the app PID; "update prepare
        // update" is refused, so it carries none.
        EXPECT_EQ(reply.appPID.has_value(), (c.action == A::status || c.action == A::prepareUpdate) && reply.ok)
            << c.name;
    }
}

TEST(ControlFeature, TheSettingsOverrideLowPowerAndAFailedSaveIsASystemFailure) {
    ModelFixture f;
    AppSettings settings;
    settings.overrideLowPower = true;
    f.saveSettings(settings);
    f.power = PowerState{false, std::nullopt, true};
    auto model = f.make();
    model->begin();
    // With settings.json asking to override low power, the started hold is marked with
    // `lowPowerOverride`.
    const auto started = f.control(*model, request(ControlAction::start));
    ASSERT_TRUE(started.ok) << started.message.value_or("");
    EXPECT_TRUE(started.snapshot->holds.at(0).lowPowerOverride);

    // The holds file can no longer be written: the reply says so, and the hold it failed to
    // start is not kept.
    std::filesystem::remove(f.state / "holds.json");
    // A folder in the place of holds.json makes every later write of it fail.
    std::filesystem::create_directory(f.state / "holds.json");
    const auto second = f.control(*model, request(ControlAction::start));
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.code, "systemFailure");
    ASSERT_TRUE(second.message.has_value());
    // Checks that the message starts with this prefix: `rfind` from position 0 matches only there.
    EXPECT_EQ(second.message->rfind("Couldn't save awake state: ", 0), 0u) << *second.message;
    // The snapshot still holds just the first hold, so the start that could not be saved was
    // dropped.
    EXPECT_EQ(second.snapshot->holds.size(), 1u);
}

// A request that changes nothing writes nothing: holds.json stays the same file and the
// assertions are not renewed before the refresh interval; a failed renewal is retried.
TEST(ControlFeature, AStatusRequestWritesNothing) {
    ModelFixture f;
    // Counts assertion synchronizations and can be switched to failing.
    auto assertions = std::make_shared<RecordingAssertions>();
    auto model = f.make(assertions);
    model->begin();
    ASSERT_TRUE(f.control(*model, request(ControlAction::start)).ok);
    // Taken after the start; status requests must leave this stamp unchanged.
    const auto stamp = fileStamp(f.state / "holds.json");
    ASSERT_TRUE(stamp.has_value());
    const int synchronizations = assertions->synchronizations;

    for (int i = 0; i < 3; ++i) {
        const auto status = f.control(*model, request(ControlAction::status));
        EXPECT_TRUE(status.ok) << status.message.value_or("");
        EXPECT_EQ(status.snapshot->holds.size(), 1u);
    }
    EXPECT_EQ(fileStamp(f.state / "holds.json"), stamp);
    EXPECT_EQ(assertions->synchronizations, synchronizations);

    // Once the refresh interval has passed (also across a sleep), the assertions are renewed.
    f.clock.sleep(AppModel::refreshInterval);
    EXPECT_TRUE(f.control(*model, request(ControlAction::status)).ok);
    EXPECT_EQ(assertions->synchronizations, synchronizations + 1);

    // A failed synchronisation is not taken for a current one.
    assertions->failing = true;
    f.clock.sleep(AppModel::refreshInterval);
    // Both requests fail: the failed renewal is not counted as current, so the second request
    // tries again.
    EXPECT_FALSE(f.control(*model, request(ControlAction::status)).ok);
    EXPECT_FALSE(f.control(*model, request(ControlAction::status)).ok);
    assertions->failing = false;
    // Once the assertions stop failing, the renewal succeeds and holds.json is still not
    // rewritten.
    EXPECT_TRUE(f.control(*model, request(ControlAction::status)).ok);
    EXPECT_EQ(fileStamp(f.state / "holds.json"), stamp);
}

// A request that leaves everything as it was gives no notice and posts nothing, so neither the
// views nor the shell are refreshed for it; one that changes the holds, also by ending one whose
// time ran out, gives its notices as before.
TEST(ControlFeature, OnlyARequestThatChangesSomethingGivesNotices) {
    ModelFixture f;
    auto model = f.make();
    model->begin();
    f.executor.runPending();
    std::vector<ModelField> heard;
    // Records every field that the model reports changed.
    const auto observer = model->observe([&](ModelField field) { heard.push_back(field); });
    const auto heardOf = [&](ModelField field) { return std::count(heard.begin(), heard.end(), field); };

    ControlRequest releaseUnknown = request(ControlAction::release);
    // A random id matches no hold, so the release fails and changes nothing.
    releaseUnknown.id = UUID::random();
    struct Case {
        const char* name;
        ControlRequest request;
        double advance; // seconds on the clock before the request
        bool ok;
        bool changes;
    };
    // The hold lasts 600 s. Counting from the start, the clock moves 1, 0, 0, the refresh
    // interval, and then 600, so it has passed 600 s by "status once the hold ran out"; that
    // status ends the hold, which counts as a change.
    const Case cases[] = {
        {"status without holds", request(ControlAction::status), 0, true, false},
        {"start", request(ControlAction::start), 0, true, true},
        {"status", request(ControlAction::status), 1, true, false},
        {"status again", request(ControlAction::status), 0, true, false},
        {"release of no hold", releaseUnknown, 0, false, false},
        {"status past the refresh interval", request(ControlAction::status), AppModel::refreshInterval, true,
         false},
        {"status once the hold ran out", request(ControlAction::status), 600, true, true},
        {"status after that", request(ControlAction::status), 1, true, false},
        {"stop all pauses automation", request(ControlAction::stopAll), 0, true, true},
    };
    for (const auto& c : cases) {
        f.clock.advance(c.advance);
        heard.clear();
        // Taken before the request, so a request that changes nothing must leave the count of
        // posted work as it was.
        const std::size_t posted = f.executor.postingCount();
        const auto reply = f.control(*model, c.request);
        EXPECT_EQ(reply.ok, c.ok) << c.name << ": " << reply.message.value_or("");
        if (c.changes) {
            EXPECT_GE(heardOf(ModelField::engine), 1) << c.name;
            // A change may touch the engine more than once, but it is announced as a change
            // exactly once.
            EXPECT_EQ(heardOf(ModelField::change), 1) << c.name;
        } else {
            EXPECT_TRUE(heard.empty()) << c.name << ": " << heard.size() << " notices";
            EXPECT_EQ(f.executor.postingCount(), posted) << c.name;
        }
    }
    // Removed before `heard`, which the observer captures, goes out of scope.
    model->removeObserver(observer);
}

TEST(ControlFeature, AClosedLidStartThatCannotEnableEndsItsHold) {
    ModelFixture f;
    auto model = f.make();
    // Makes enabling closed-lid mode fail, so the start cannot complete.
    f.closedLid->enableError = "The helper isn't ready to enable.";
    model->begin();
    auto start = request(ControlAction::start);
    start.closedLid = true;
    const auto reply = f.control(*model, start);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.code, "helperFailure");
    // The hold was ended, so the reply carries no id and the snapshot has no holds.
    EXPECT_FALSE(reply.id.has_value());
    ASSERT_TRUE(reply.snapshot.has_value());
    EXPECT_TRUE(reply.snapshot->holds.empty());
    // The one recorded session ends for the reason "helperFailure".
    ASSERT_EQ(model->history().sessions().records().size(), 1u);
    EXPECT_EQ(model->history().sessions().records()[0].endReason, HoldEndReason::helperFailure);
}

TEST(ControlFeature, TheReplyWaitsForTheClosedLidAnswer) {
    ModelFixture f;
    auto model = f.make();
    // The closed-lid service answers on a later turn of the main thread.
    f.closedLid->enableError = "The helper isn't ready to enable.";
    // The fake posts its answer to the executor instead of answering in the call.
    f.closedLid->answerLater = &f.executor;
    model->begin();
    f.executor.runPending();

    auto start = request(ControlAction::start);
    start.closedLid = true;
    std::optional<ControlResponse> reply;
    // Calls the feature directly with a callback, so the test can see that no reply arrives before
    // the executor runs.
    model->control().control(start, ControlOrigin::commandLine,
                             [&](ControlResponse r) { reply = std::move(r); });
    EXPECT_FALSE(reply.has_value()); // not before the controller has answered
    f.executor.runPending();
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->code, "helperFailure");
    EXPECT_EQ(reply->message, "The helper isn't ready to enable.");
    EXPECT_FALSE(reply->id.has_value());
    ASSERT_TRUE(reply->snapshot.has_value());
    EXPECT_TRUE(reply->snapshot->holds.empty());
    EXPECT_TRUE(model->engine().holds().empty());
}

namespace {

// The entries of the state folder's recovery/ whose names begin with `stem`.
std::vector<std::filesystem::path> keptAs(const std::filesystem::path& state, const std::string& stem) {
    // The `error_code` overload makes a missing recovery folder give an empty list instead of
    // throwing.
    std::vector<std::filesystem::path> kept;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(state / "recovery", error))
        if (entry.path().filename().string().starts_with(stem))
            kept.push_back(entry.path());
    return kept;
}

} // namespace

// `status` names where the application put what it kept on its way, after whatever else the
// reply says: the holds file settings recovery set aside unread, and a settings file changed
// outside it that a settings change would have replaced (the latest, and where the earlier are).
TEST(ControlFeature, StatusNamesTheFilesKeptOnTheWay) {
    {
        SCOPED_TRACE("holds set aside in settings recovery");
        ModelFixture f;
        // A saved 300-second command-line hold, which recovery will set aside unread once
        // settings.json is made unreadable.
        StateStore(f.state.path()).save(EngineSnapshot{{f.savedHold(HoldSource::cli, 300)}, false});
        writeFile(f.state / "settings.json", "{");
        auto model = f.make();
        model->begin();
        const auto kept = keptAs(f.state.path(), "holds-");
        ASSERT_EQ(kept.size(), 1u);
        const auto status = f.control(*model, request(ControlAction::status));
        EXPECT_TRUE(status.ok);
        EXPECT_EQ(status.message,
                  "Couldn't read settings: The data isn't valid JSON (at byte 2). Saved holds weren't "
                  "restored because settings couldn't be read. The file is kept as " +
                      kept[0].string() + ". Automation stays paused until you resume it.");
    }
    {
        SCOPED_TRACE("settings changed outside");
        ModelFixture f;
        auto model = f.make();
        model->begin();
        AppSettings changed = model->settings();
        // Each round writes settings.json from outside (batteryFloor 20, then 30) and then applies
        // 30, then 40. Each apply finds the file changed outside and keeps it in recovery, which
        // gives two kept files.
        for (const int floor : {30, 40}) {
            writeFile(f.state / "settings.json", "{\"batteryFloor\":" + std::to_string(floor - 10) + "}");
            changed.batteryFloor = floor;
            model->settingsChanges().applySettings(changed);
        }
        const auto kept = keptAs(f.state.path(), "settings-");
        ASSERT_EQ(kept.size(), 2u);
        const auto status = f.control(*model, request(ControlAction::status));
        EXPECT_TRUE(status.ok);
        // Directory order is not fixed, so the latest kept file is found by its content: the 30
        // written in the second round.
        const std::string latest = readFile(kept[0]) == R"({"batteryFloor":30})" ? kept[0] : kept[1];
        EXPECT_EQ(status.message,
                  "Settings changed outside Oculant were not saved over: the file is kept as " + latest +
                      ". Those kept earlier in this run are in " + (f.state / "recovery").string() + " too.");
        // The applied settings were saved over the outside change in the end.
        EXPECT_EQ(SettingsFile(f.state.path()).load().settings, changed);
    }
}
