/*
 * Exercises HelperMigration, which removes an old background helper and records in a small JSON
 * file what became of normal sleep. A fake registration, scripted job-state and power answers, and
 * a manual clock and executor stand in for the system. Every timed wait the migration asks for is
 * scheduled on that executor, so a test drives a pass to its end with runPass. The tests check
 * which outcome and message each situation records, how often the job is looked up again, the
 * file's exact form, mode and size limit, and how later passes, sleepRestored and dismiss change a
 * stored record.
 */
#include "OculantServices/ClosedLid/HelperMigration.h"

#include "support/ManualExecutor.h"
#include "support/TempDir.h"

#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace oculant;
using namespace oculant::test;

namespace {

using JobState = PackageHelperCheck::JobState;
using MigrationOutcome = HelperMigrationRecord::Outcome;
using Status = HelperUnregistering::Status;

// Scripted power readbacks. As the cases use them, both fields set stands for sleep left off and
// both clear stands for normal sleep.
const ClosedLidReadback sleepOff{true, true};
const ClosedLidReadback sleepOn{false, false};

// Fake registration. status reports current, and unregister counts each call and runs the hook
// before throwing any set failure, so a failing unregister is still seen as happening during a
// pass.
struct Registration final : HelperUnregistering {
    Status current = Status::enabled;
    std::optional<std::string> failure;
    int unregisters = 0;
    std::function<void()> whileUnregistering;
    Status status() const override { return current; }
    void unregister() override {
        ++unregisters;
        if (whileUnregistering)
            whileUnregistering();
        if (failure)
            throw std::runtime_error(*failure);
    }
};

struct MigrationFixture {
    TempDir state;
    ManualClock clock;
    ManualExecutor executor{clock};
    std::shared_ptr<Registration> service = std::make_shared<Registration>();
    // By default the first look finds the job loaded, so the pass unregisters, and the next look
    // finds it absent, which confirms the removal.
    std::deque<JobState> jobs{JobState::loaded, JobState::absent}; // the last answer repeats
    std::deque<ClosedLidReadback> power{sleepOn};                  // the same
    bool marker = false;
    bool revertConfirms = true;
    int jobQueries = 0;
    int reverts = 0;
    bool removingSeen = false;
    std::vector<double> waits;
    std::optional<double> jobInterval; // none: the usual pause between looks

    // Hands out the front answer and drops it only while others remain, so the last answer repeats
    // for as long as it is asked for. The deque must not be empty.
    template <typename T> static T next(std::deque<T>& answers) {
        T answer = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return answer;
    }

    std::unique_ptr<HelperMigration> make() {
        HelperMigration::Collaborators c;
        c.service = service;
        // The comma operator counts the query first, then returns the scripted state.
        c.jobState = [this] { return ++jobQueries, next(jobs); };
        c.readPower = [this] { return next(power); };
        c.hasSessionMarker = [this] { return marker; };
        c.revertSleep = [this] {
            ++reverts;
            return revertConfirms;
        };
        // Each pause is logged and its continuation is queued on the manual executor, so nothing
        // after a wait runs until the executor is advanced.
        c.sleep = [this](double seconds, std::function<void()> then) {
            waits.push_back(seconds);
            executor.schedule(seconds, std::move(then));
        };
        // A fixed instant that the recorded date shows as 2025-03-04T05:06:07Z.
        c.now = [] { return Date::fromUnix(1741064767); };
        if (jobInterval)
            c.jobInterval = *jobInterval;
        // Background work runs at once; its answer still arrives through the executor.
        auto made = std::make_unique<HelperMigration>(executor, state.path(), std::move(c),
                                                      [](std::function<void(std::stop_token)> job) { job({}); });
        // Only a pass that removes something is a helper change in progress.
        service->whileUnregistering = [this, migration = made.get()] { removingSeen = migration->running(); };
        return made;
    }

    // Up to 100 rounds of running ready work and then moving the clock on 0.2 s, which is 20
    // simulated seconds, enough for nine 0.2 s pauses with room to spare.
    void runPass(HelperMigration& migration) {
        bool done = false;
        migration.run([&] { done = true; });
        for (int i = 0; i < 100 && !done; ++i) {
            executor.runPending();
            executor.advance(0.2);
        }
        EXPECT_TRUE(done);
        EXPECT_FALSE(migration.running());
    }

    std::filesystem::path file() const { return state / "helper-migration.json"; }
};

} // namespace

TEST(HelperMigration, RemovesTheHelperAndRecordsWhatBecameOfSleep) {
    struct Case {
        const char* name;
        std::function<void(MigrationFixture&)> setUp;
        std::optional<MigrationOutcome> outcome;
        std::string message;
        int unregisters;
        int reverts;
    };
    const std::string removed = "Removed the old background helper.";
    const Case cases[] = {
        {"nothing registered, no job", [](MigrationFixture& f) { f.service->current = Status::notRegistered, f.jobs = {JobState::absent}; },
         std::nullopt, "", 0, 0},
        {"not found, job state unknown", [](MigrationFixture& f) { f.service->current = Status::notFound, f.jobs = {JobState::unknown}; },
         std::nullopt, "", 0, 0},
        {"not registered but loaded", [](MigrationFixture& f) { f.service->current = Status::notRegistered; }, MigrationOutcome::removed,
         removed, 1, 0},
        {"waiting for approval", [](MigrationFixture& f) { f.service->current = Status::requiresApproval; }, MigrationOutcome::removed,
         removed, 1, 0},
        {"it left sleep off", [](MigrationFixture& f) { f.power = {sleepOff, sleepOff, sleepOn}; }, MigrationOutcome::restoredSleep,
         "Removed the old background helper and turned normal sleep back on.", 1, 1},
        {"sleep stays off", [](MigrationFixture& f) { f.power = {sleepOff, sleepOff, sleepOff}; }, MigrationOutcome::needsRestore,
         "Removed the old background helper, but it left sleep turned off. Use Restore normal sleep.", 1, 1},
        {"the revert is not confirmed",
         [](MigrationFixture& f) { f.power = {sleepOff, sleepOff, sleepOn}, f.revertConfirms = false; }, MigrationOutcome::needsRestore,
         "Removed the old background helper, but it left sleep turned off. Use Restore normal sleep.", 1, 1},
        {"only the stored value is off", [](MigrationFixture& f) { f.power = {{false, true}, {std::nullopt, true}, sleepOn}; },
         MigrationOutcome::restoredSleep, "Removed the old background helper and turned normal sleep back on.", 1, 1},
        {"a closed-lid session of ours explains it",
         [](MigrationFixture& f) { f.power = {sleepOff}, f.marker = true; }, MigrationOutcome::removed, removed, 1, 0},
        {"sleep came back on by itself", [](MigrationFixture& f) { f.power = {sleepOff, sleepOn}; }, MigrationOutcome::removed, removed,
         1, 0},
        {"the job stays listed", [](MigrationFixture& f) { f.jobs = {JobState::loaded}; }, MigrationOutcome::failed,
         "Oculant couldn't remove its old background helper (launchd still lists the job.). Turn off Oculant under "
         "Login Items & Extensions in System Settings.",
         1, 0},
        {"unregistering fails", [](MigrationFixture& f) { f.jobs = {JobState::unknown}, f.service->failure = "Operation not permitted"; },
         MigrationOutcome::failed,
         "Oculant couldn't remove its old background helper (Operation not permitted). Turn off Oculant under Login "
         "Items & Extensions in System Settings.",
         1, 0},
    };
    for (const auto& c : cases) {
        MigrationFixture f;
        c.setUp(f);
        auto migration = f.make();
        f.runPass(*migration);
        EXPECT_EQ(f.service->unregisters, c.unregisters) << c.name;
        // removingSeen is true only when unregister ran while the migration still reported itself
        // running.
        EXPECT_EQ(f.removingSeen, c.unregisters == 1) << c.name;
        EXPECT_EQ(f.reverts, c.reverts) << c.name;
        EXPECT_EQ(std::filesystem::exists(f.file()), c.outcome.has_value()) << c.name;
        if (!c.outcome) {
            EXPECT_FALSE(migration->record().has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(migration->record().has_value()) << c.name;
        EXPECT_EQ(migration->record()->outcome, *c.outcome) << c.name;
        EXPECT_EQ(migration->record()->message, c.message) << c.name;
        // A second instance on the same folder, with no collaborators, only loads the file, so an
        // equal record proves it was written and reads back intact.
        EXPECT_EQ(HelperMigration(f.executor, f.state.path(), std::nullopt).record(), migration->record())
            << c.name;
    }
}

TEST(HelperMigration, ConfirmsTheJobIsGoneTenTimesAtMost) {
    MigrationFixture f;
    f.jobs = {JobState::loaded};
    auto migration = f.make();
    f.runPass(*migration);
    // With the job always loaded, there are ten looks after unregistering and nine 0.2 s pauses
    // between them.
    EXPECT_EQ(f.jobQueries, 11); // the first look, then ten after unregistering
    EXPECT_EQ(f.waits, std::vector<double>(9, 0.2));

    MigrationFixture quick;
    quick.jobs = {JobState::loaded, JobState::unknown, JobState::unknown, JobState::absent};
    auto second = quick.make();
    quick.runPass(*second);
    // Unknown answers keep it looking. The third look after unregistering finds the job absent, so
    // the count stops at 1 + 3 = 4.
    EXPECT_EQ(quick.jobQueries, 4);
    EXPECT_EQ(second->record()->outcome, MigrationOutcome::removed);
}

// A shorter pause given for the job that stays listed is the one waited between the looks.
TEST(HelperMigration, LooksAgainAfterThePauseItWasGiven) {
    MigrationFixture f;
    f.jobs = {JobState::loaded};
    f.jobInterval = 0.01;
    auto migration = f.make();
    f.runPass(*migration);
    EXPECT_EQ(f.jobQueries, 11);
    // The given 0.01 s replaces the usual pause for each of the nine waits, while the count of
    // looks stays at eleven.
    EXPECT_EQ(f.waits, std::vector<double>(9, 0.01));
    EXPECT_EQ(migration->record()->outcome, MigrationOutcome::failed);
}

TEST(HelperMigration, TheFileIsPrivateExactAndBounded) {
    MigrationFixture f;
    auto migration = f.make();
    f.runPass(*migration);
    // The written form is compact, with keys in the order outcome, message, date, and the file is
    // readable and writable by its owner only.
    EXPECT_EQ(readFile(f.file()), R"({"outcome":"removed","message":"Removed the old background helper.","date":"2025-03-04T05:06:07Z"})");
    EXPECT_EQ(modeOf(f.file()), 0600u);

    struct Case {
        const char* name;
        std::string text;
        bool loads;
    };
    const std::string valid = R"({"date":"2025-03-04T05:06:07Z","message":"m","outcome":"failed"})";
    // The valid text is padded with spaces to exactly 16,384 bytes, which loads. One byte more is
    // rejected.
    const Case cases[] = {
        {"keys in any order", valid, true},
        {"exactly 16,384 bytes", valid + std::string(16384 - valid.size(), ' '), true},
        {"16,385 bytes", valid + std::string(16385 - valid.size(), ' '), false},
        {"an unknown outcome", R"({"date":"2025-03-04T05:06:07Z","message":"m","outcome":"gone"})", false},
        {"a missing key", R"({"date":"2025-03-04T05:06:07Z","outcome":"failed"})", false},
        {"a date that is no date", R"({"date":"yesterday","message":"m","outcome":"failed"})", false},
        {"not JSON", "{", false},
    };
    for (const auto& c : cases) {
        writeFile(f.file(), c.text);
        const HelperMigration loaded(f.executor, f.state.path(), std::nullopt);
        EXPECT_EQ(loaded.record().has_value(), c.loads) << c.name;
    }
    // A pass that records overwrites the file it could not read.
    auto after = f.make();
    f.jobs = {JobState::loaded, JobState::absent};
    f.runPass(*after);
    EXPECT_EQ(after->record()->outcome, MigrationOutcome::removed);
    EXPECT_EQ(HelperMigration(f.executor, f.state.path(), std::nullopt).record(), after->record());
}

TEST(HelperMigration, LaterPassesTidyTheRecordAndARestoreSettlesIt) {
    struct Case {
        const char* name;
        MigrationOutcome before;
        JobState job;
        ClosedLidReadback power;
        bool kept;
    };
    const Case cases[] = {
        {"failed, helper gone", MigrationOutcome::failed, JobState::absent, sleepOn, false},
        {"failed, job state unknown", MigrationOutcome::failed, JobState::unknown, sleepOn, true},
        {"needs restore, sleep on again", MigrationOutcome::needsRestore, JobState::absent, sleepOn, false},
        {"needs restore, sleep still off", MigrationOutcome::needsRestore, JobState::absent, {true, false}, true},
        {"removed", MigrationOutcome::removed, JobState::absent, sleepOn, true},
        {"restored sleep", MigrationOutcome::restoredSleep, JobState::absent, sleepOn, true},
    };
    for (const auto& c : cases) {
        MigrationFixture f;
        // Seed a stored record from an earlier pass. The helper is already unregistered, so no
        // case unregisters again.
        writeFile(f.file(), HelperMigrationRecord{c.before, "m", Date::fromUnix(1e9)}.encoded());
        f.service->current = Status::notRegistered;
        f.jobs = {c.job};
        f.power = {c.power};
        auto migration = f.make();
        // Only failed and needsRestore records ask for attention before the pass runs.
        EXPECT_EQ(migration->needsAttention(), c.before == MigrationOutcome::failed || c.before == MigrationOutcome::needsRestore);
        f.runPass(*migration);
        // A failed record goes once the job is absent, and a needsRestore record goes once sleep
        // is on again. Other records stay.
        EXPECT_EQ(migration->record().has_value(), c.kept) << c.name;
        EXPECT_EQ(std::filesystem::exists(f.file()), c.kept) << c.name;
        EXPECT_EQ(f.service->unregisters, 0) << c.name;
    }

    MigrationFixture f;
    writeFile(f.file(),
              HelperMigrationRecord{MigrationOutcome::needsRestore, "m", Date::fromUnix(1e9)}.encoded());
    auto migration = f.make();
    // Turns a needsRestore record into restoredSleep with a fixed message and the current date. A
    // second call leaves that record unchanged.
    migration->sleepRestored();
    EXPECT_EQ(migration->record(),
              (HelperMigrationRecord{MigrationOutcome::restoredSleep, "Normal sleep is back on.", Date::fromUnix(1741064767)}));
    migration->sleepRestored(); // any other record stays as it is
    EXPECT_EQ(migration->record()->message, "Normal sleep is back on.");
    // Clears both the record and its file. Calling it again with nothing stored changes nothing.
    migration->dismiss();
    EXPECT_FALSE(migration->record().has_value());
    EXPECT_FALSE(std::filesystem::exists(f.file()));
    migration->dismiss();
    EXPECT_FALSE(migration->record().has_value());
}
