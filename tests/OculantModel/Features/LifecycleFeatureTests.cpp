/*
 * Tests how the lifecycle feature prepares for a package update or uninstall, and for a quit or an
 * update that must stop the model. PackageFixture starts a model with one hour-long hold, an
 * application bundle folder with its tool, and a holds-file writer that can behave like a full
 * disk. A successful preparation stops the model, saves the holds a relaunch keeps, and ends each
 * running hold in history with a reason. It also writes a hand-off record. A failed one keeps the
 * model running with its holds and a message saying why.
 */
#include "OculantControl/Package/PackageHandoffStore.h"
#include "OculantCore/Holds/StateStore.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/ModelCore.h"
#include "OculantPlatform/Foundation/Files.h"
#include "support/AppModelFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

using namespace oculant;
using namespace oculant::test;

namespace {

// The message a successful update preparation leaves.
constexpr const char* updatePrepared = "Prepared for update. Unexpired timers will keep their original deadlines.";

// A started model with one hour-long hold, an application bundle with its tool, and a home
// folder of its own for the command-line link. Its holds file lives on a disk that can fill up:
// while `full`, every write of holds.json fails as on a full disk and leaves the file as it was;
// `fullAfterNextWrite` lets one more write land first.
struct PackageFixture : ModelFixture {
    TempDir bundles;
    TempDir home;
    std::filesystem::path app = bundles.path() / "Oculant.app";
    std::shared_ptr<AppModel> model;
    bool full = false;
    bool fullAfterNextWrite = false;

    PackageFixture() {
        user.home = home.path().string();
        // Set before make() builds the model, so the model's holds writes go through this writer.
        adjustServices = [this](AppServices& services) {
            services.writeHoldsFile = [this](const std::filesystem::path& path, std::string_view data) {
                // While full, every write throws a system FileError with ENOSPC and leaves the
                // file untouched.
                if (full)
                    throw FileError(FileError::Kind::system, ENOSPC,
                                    systemErrorText("Write " + path.string(), ENOSPC));
                writeFileAtomically(path, data);
                // After a write lands, full takes the value of fullAfterNextWrite, which resets to
                // false. For example, with fullAfterNextWrite true and full false, this write
                // succeeds and full becomes true. Every later write then fails until a test clears
                // full.
                full = std::exchange(fullAfterNextWrite, false);
            };
        };
        std::filesystem::create_directories(app / "Contents" / "MacOS");
        writeFile(app / "Contents" / "MacOS" / "oculant", "tool");
        model = make();
        model->begin();
        executor.runPending();
        model->holds().start(3600, false);
    }

    // The two empty arguments leave those steps unset. The completion stores mayExit, and the
    // executor's work runs before the answer is read, so nullopt means the completion never ran.
    std::optional<bool> prepare(PackageIntent intent, bool removeLidPermission = false) {
        std::optional<bool> answer;
        model->lifecycle().prepareForPackage(intent, app, removeLidPermission, {}, {},
                                             [&](bool mayExit) { answer = mayExit; });
        executor.runPending();
        return answer;
    }
    // The command-line link under the test's own home: .local/bin/oculant.
    std::filesystem::path link() const { return home.path() / ".local" / "bin" / "oculant"; }
    void linkTo(const std::filesystem::path& target) const {
        std::filesystem::create_directories(link().parent_path());
        std::filesystem::create_symlink(target, link());
    }
    std::optional<PackageHandoff> handoff() const { return PackageHandoffStore(state.path()).peek(); }
    // value() throws for any history record without an end reason, which fails the test.
    std::vector<HoldEndReason> endReasons() const {
        std::vector<HoldEndReason> reasons;
        for (const auto& record : model->history().sessions().records())
            reasons.push_back(record.endReason.value());
        return reasons;
    }
};

// A model with one running hold and closed lid on lease.
struct LifecycleFixture : ModelFixture {
    std::shared_ptr<AppModel> model;

    // The lease is held before begin(), and the executor's pending work is not run here. Tests run
    // it inside their own prepare calls.
    LifecycleFixture() {
        model = make();
        closedLid->leaseHeld = true;
        model->begin();
        model->holds().start(3600, false);
    }
};

} // namespace

// Each case sets one or two flags on a fresh fixture. A running migration or a busy permission
// change gives helperChange, even with a lease held. Busy, a pending enable or a lease gives
// closedLid, even over a readback that would mean recovering. A readback whose first value is
// unread, or whose second is true, gives recovering. Anything else is idle.
TEST(LifecycleFeature, UpdateActivityTakesTheFirstRuleThatApplies) {
    // The readback the cases call "sleep confirmed on".
    const ClosedLidReadback on{false, false};
    struct Case {
        const char* name;
        std::function<void(PackageFixture&)> set;
        UpdateActivity activity;
    };
    const auto reported = [](ClosedLidReadback readback) {
        HelperState state;
        state.readback = readback;
        return state;
    };
    const Case cases[] = {
        {"nothing reported", [](PackageFixture&) {}, UpdateActivity::idle},
        {"sleep confirmed on", [&](PackageFixture& f) { f.closedLid->helper = reported(on); }, UpdateActivity::idle},
        {"sleep unread", [&](PackageFixture& f) { f.closedLid->helper = reported({std::nullopt, false}); },
         UpdateActivity::recovering},
        {"sleep stored off", [&](PackageFixture& f) { f.closedLid->helper = reported({false, true}); },
         UpdateActivity::recovering},
        {"busy", [](PackageFixture& f) { f.closedLid->isBusy = true; }, UpdateActivity::closedLid},
        {"pending enable", [](PackageFixture& f) { f.closedLid->enablePending = true; }, UpdateActivity::closedLid},
        {"lease", [](PackageFixture& f) { f.closedLid->leaseHeld = true; }, UpdateActivity::closedLid},
        {"lease over recovery",
         [&](PackageFixture& f) {
             f.closedLid->leaseHeld = true;
             f.closedLid->helper = reported({true, true});
         },
         UpdateActivity::closedLid},
        {"migration",
         [](PackageFixture& f) {
             f.helperMigration->isRunning = true;
             f.closedLid->leaseHeld = true;
         },
         UpdateActivity::helperChange},
        {"permission change", [](PackageFixture& f) { f.closedLidPermission->isBusy = true; },
         UpdateActivity::helperChange},
    };
    for (const auto& c : cases) {
        PackageFixture f;
        c.set(f);
        EXPECT_EQ(f.model->lifecycle().updateActivity(), c.activity) << c.name;
    }
}

// Gives the helper migration an approval, a link into this bundle and an enabled login item. An
// update preparation then stops the model without marking it as preparing to quit. It saves the
// holds a fresh engine keeps and ends the hold with the update reason. The hand-off carries the
// intent, the bundle's canonical path, the current time, and the approval.
TEST(LifecycleFeature, UpdateKeepsTheHoldsTheNextLaunchKeepsAndHandsOver) {
    PackageFixture f;
    f.helperMigration->approved = true;
    // An engine rebuilt from the snapshot at the current time, with the same power and
    // battery-floor settings. Its holds are what the saved file must equal.
    const WakeEngine relaunch(f.model->engine().snapshot(), f.clock.now(), f.power, f.model->engine().batteryFloor(),
                              f.model->engine().batteryFloorIgnoresAC());
    ASSERT_EQ(relaunch.holds().size(), 1u);
    f.linkTo(f.app / "Contents" / "MacOS" / "oculant");
    f.loginItems->current = LoginItemService::Status::enabled;

    EXPECT_EQ(f.prepare(PackageIntent::update), true);
    EXPECT_EQ(f.model->message(), updatePrepared);
    EXPECT_TRUE(f.model->stopped());
    EXPECT_FALSE(f.model->preparingToQuit());
    EXPECT_EQ(f.savedHolds().holds, relaunch.holds());
    EXPECT_EQ(f.endReasons(), std::vector<HoldEndReason>{HoldEndReason::update});
    // The path is the bundle's canonical form, and the final true matches
    // helperMigration->approved.
    EXPECT_EQ(f.handoff(), PackageHandoff(PackageIntent::update, std::filesystem::canonical(f.app).string(),
                                          f.clock.now(), true));
    // An update leaves the login item and the link alone.
    EXPECT_TRUE(std::filesystem::is_symlink(f.link()));
    EXPECT_TRUE(f.loginItems->calls.empty());
    // The exact calls the migration service received, in order.
    EXPECT_EQ(f.helperMigration->calls, (std::vector<std::string>{"run", "run", "jobState"}));
}

// The login item is unregistered only when it is enabled or awaiting approval. The link is removed
// only when it points into this bundle, and the permission is removed only when asked. When the
// permission stays, the longer advice appears in the ready case. No state and notInstalled get the
// short ending.
TEST(LifecycleFeature, UninstallEndsEveryHoldAndRemovesOnlyWhatIsOurs) {
    struct Case {
        const char* name;
        LoginItemService::Status loginItem;
        bool ownLink;
        std::optional<ClosedLidPermissionState> permission;
        bool removeLidPermission;
        const char* message;
    };
    // The shared start of both "permission stays" messages. keptOther ends it with a full stop,
    // and keptInstalled adds further ways to remove the permission.
    const std::string kept = "Prepared for removal. Login item and owned command line link are removed. The "
                             "closed-lid permission stays until you run prepare-uninstall --remove-lid-permission";
    const std::string keptOther = kept + ".";
    const std::string keptInstalled =
        kept + ", oculant lid-permission remove, or the Remove button in Settings.";
    const Case cases[] = {
        {"enabled, own link", LoginItemService::Status::enabled, true, std::nullopt, false, keptOther.c_str()},
        {"awaiting approval, foreign link", LoginItemService::Status::requiresApproval, false,
         ClosedLidPermissionState::ready, false, keptInstalled.c_str()},
        {"not registered", LoginItemService::Status::notRegistered, true, ClosedLidPermissionState::notInstalled,
         false, keptOther.c_str()},
        {"permission removed", LoginItemService::Status::notFound, false, ClosedLidPermissionState::needsRepair, true,
         "Prepared for removal. Closed-lid permission, login item and owned command line link are removed."},
    };
    for (const auto& c : cases) {
        PackageFixture f;
        f.helperMigration->approved = true;
        f.loginItems->current = c.loginItem;
        f.closedLidPermission->permission = c.permission;
        const auto elsewhere = f.bundles.path() / "Other.app" / "Contents" / "MacOS" / "oculant";
        f.linkTo(c.ownLink ? f.app / "Contents" / "MacOS" / "oculant" : elsewhere);

        EXPECT_EQ(f.prepare(PackageIntent::uninstall, c.removeLidPermission), true) << c.name;
        EXPECT_EQ(f.model->message(), c.message) << c.name;
        // An uninstall leaves no holds for a relaunch.
        EXPECT_TRUE(f.savedHolds().holds.empty()) << c.name;
        EXPECT_EQ(f.endReasons(), std::vector<HoldEndReason>{HoldEndReason::packageRemoval}) << c.name;
        const auto handoff = f.handoff();
        ASSERT_TRUE(handoff.has_value()) << c.name;
        EXPECT_EQ(handoff->intent, PackageIntent::uninstall);
        EXPECT_FALSE(handoff->helperWasApproved) << c.name; // only an update carries the approval
        const bool unregisters = c.loginItem == LoginItemService::Status::enabled ||
                                 c.loginItem == LoginItemService::Status::requiresApproval;
        EXPECT_EQ(f.loginItems->calls, unregisters ? std::vector<std::string>{"unregister"} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(std::filesystem::is_symlink(f.link()), !c.ownLink) << c.name;
        // The permission service must get exactly one "remove" call when asked, and none
        // otherwise.
        const bool removesPermission =
            std::count(f.closedLidPermission->calls.begin(), f.closedLidPermission->calls.end(), "remove") == 1;
        EXPECT_EQ(removesPermission, c.removeLidPermission) << c.name;
    }
}

// The gate (a held lease, or an updater that blocks) gives its own text without the prefix and
// keeps the older hand-off record. Failures after the gate start with the prefix, and the older
// record is gone. Every case keeps the model running, not preparing to quit, with its hold.
TEST(LifecycleFeature, AFailedPreparationKeepsTheApplicationOpenWithoutAHandOffRecord) {
    using Result = ClosedLidPermissionManaging::Result;
    const std::string prefix = "Couldn't prepare the package. Oculant is staying open: ";
    struct Case {
        const char* name;
        std::function<void(PackageFixture&)> set;
        std::string message;
    };
    const Case cases[] = {
        {"closed lid on", [](PackageFixture& f) { f.closedLid->leaseHeld = true; },
         "Turn off closed-lid and finish permission changes before preparing the package."},
        {"update installing", [](PackageFixture& f) { f.updater->blocks = true; },
         "Turn off closed-lid and finish permission changes before preparing the package."},
        {"helper job loaded", [](PackageFixture& f) { f.helperMigration->jobStillPresent = true; },
         prefix + "Oculant couldn't confirm its old background helper is gone. Turn off Oculant under Login Items & "
                  "Extensions in System Settings, then try again."},
        {"helper job loaded after a migration",
         [](PackageFixture& f) {
             f.helperMigration->jobStillPresent = true;
             // The migration's recorded failure text takes the place of the generic helper
             // message.
             f.helperMigration->recordAfterRun =
                 HelperMigrationRecord{HelperMigrationRecord::Outcome::failed, "The helper couldn't be removed.", {}};
         },
         prefix + "The helper couldn't be removed."},
        {"permission removal cancelled", [](PackageFixture& f) { f.closedLidPermission->removeResult = Result::cancelled; },
         prefix + "Removing the closed-lid permission was cancelled. Run prepare-uninstall again, or leave out "
                  "--remove-lid-permission."},
        {"permission removal failed",
         [](PackageFixture& f) {
             f.closedLidPermission->removeResult = Result::failed;
             f.closedLidPermission->removeError = "The administrator password was refused.";
         },
         prefix + "The administrator password was refused."},
        {"permission removal failed silently",
         [](PackageFixture& f) { f.closedLidPermission->removeResult = Result::failed; },
         prefix + "Couldn't remove the closed-lid permission."},
        {"login item", [](PackageFixture& f) {
             f.loginItems->current = LoginItemService::Status::enabled;
             f.loginItems->failure = "The autostart folder is read-only.";
         },
         prefix + "The autostart folder is read-only."},
    };
    for (const auto& c : cases) {
        PackageFixture f;
        // An older record goes at the start of every preparation that passes the gate.
        PackageHandoffStore(f.state.path()).save(PackageHandoff(PackageIntent::update, "/old.app", f.clock.now(), false));
        c.set(f);
        EXPECT_EQ(f.prepare(PackageIntent::uninstall, true), false) << c.name;
        EXPECT_EQ(f.model->message(), c.message) << c.name;
        // The gate comes before the older record is removed.
        const bool gated = c.message.rfind(prefix, 0) != 0;
        EXPECT_EQ(f.handoff().has_value(), gated) << c.name;
        EXPECT_FALSE(f.model->stopped()) << c.name;
        EXPECT_FALSE(f.model->preparingToQuit()) << c.name;
        EXPECT_EQ(f.model->engine().holds().size(), 1u) << c.name;
    }
}

// An uninstall writes the holds its relaunch keeps (none) before the hand-off record; when the
// record cannot be written, the application stays open with its holds, and holds.json holds them
// again (at once, or by the retries of unsaved holds once the disk has room), so that a crash
// loses none of them.
TEST(LifecycleFeature, AFailedPreparationLeavesTheRunningHoldsInTheHoldsFile) {
    const std::string prefix = "Couldn't prepare the package. Oculant is staying open: ";
    struct Case {
        const char* name;
        bool diskFillsAfterTheRelaunchHolds;
    };
    for (const Case& c : {Case{"the hand-off record cannot be written", false},
                          Case{"nor can the running holds be written again", true}}) {
        SCOPED_TRACE(c.name);
        PackageFixture f;
        const auto running = f.model->engine().holds();
        ASSERT_EQ(running.size(), 1u);
        // The last step before the relaunch holds and the record: from here on, the record's
        // place is taken by a folder that is not empty.
        const auto blockHandoff = [&] {
            std::filesystem::create_directories(f.state / PackageHandoffStore::fileName / "taken");
            // In the second case, the write of the relaunch holds (none) lands, and then the disk
            // is full. Writing the running holds back then fails.
            f.fullAfterNextWrite = c.diskFillsAfterTheRelaunchHolds;
        };
        std::optional<bool> answer;
        // blockHandoff goes in the fifth argument, the step the comment above places just before
        // the relaunch holds and the record.
        f.model->lifecycle().prepareForPackage(PackageIntent::uninstall, f.app, false, {}, blockHandoff,
                                               [&](bool mayExit) { answer = mayExit; });
        f.executor.runPending();

        EXPECT_EQ(answer, false);
        EXPECT_EQ(f.model->message().value_or("").rfind(prefix, 0), 0u) << f.model->message().value_or("");
        EXPECT_FALSE(f.model->stopped());
        EXPECT_EQ(f.model->engine().holds(), running);
        if (c.diskFillsAfterTheRelaunchHolds) {
            // holds.json holds the empty relaunch list, and the model marks its holds as unsaved.
            EXPECT_TRUE(f.savedHolds().holds.empty()) << "the relaunch holds, until there is room";
            EXPECT_TRUE(f.model->unsavedHolds());
            f.full = false;
            // Clearing full and advancing by saveRetryInterval lets the retry write the running
            // holds.
            f.executor.advance(ModelCore::saveRetryInterval);
        }
        EXPECT_EQ(f.savedHolds().holds, running);
        EXPECT_FALSE(f.model->unsavedHolds());
        // The failure message is not replaced by the retry's success.
        EXPECT_EQ(f.model->message().value_or("").rfind(prefix, 0), 0u) << "the failure stays told";
    }
}

// After one successful update preparation, a second one is refused with the gate's text.
TEST(LifecycleFeature, APreparedModelRefusesASecondPreparation) {
    PackageFixture f;
    ASSERT_EQ(f.prepare(PackageIntent::update), true);
    EXPECT_EQ(f.prepare(PackageIntent::update), false);
    EXPECT_EQ(f.model->message(), "Turn off closed-lid and finish permission changes before preparing the package.");
}

// A quit or an update that cannot stop everything leaves the application as it was, says why
// after its own opening words, and the next try is a preparation of its own.
TEST(LifecycleFeature, APreparationThatCannotStopStaysOpenSayingWhy) {
    struct Case {
        const char* name;
        bool update;
        const char* opening;
        const char* reason; // empty: the save's own error
    };
    const Case cases[] = {
        {"quit, closed lid not confirmed off", false, "Couldn't confirm closed-lid is off. Oculant is staying open: ",
         "The power command timed out."},
        {"update, holds not saved", true, "Couldn't prepare the update. Oculant is staying open: ", ""},
    };
    for (const auto& c : cases) {
        LifecycleFixture fixture;
        const auto holdsFile = fixture.state / "holds.json";
        // For the update, the lease is dropped so the gate passes, and holds.json becomes a folder
        // so saving the holds fails. For the quit, turning closed lid off fails with the given
        // text.
        if (c.update) {
            fixture.closedLid->leaseHeld = false;
            std::filesystem::remove(holdsFile);
            std::filesystem::create_directory(holdsFile);
        } else {
            fixture.closedLid->disableFailure = ClosedLidFailure::failed("The power command timed out.");
        }
        const auto prepare = [&] {
            std::optional<bool> answer;
            const auto done = [&](bool mayExit) { answer = mayExit; };
            if (c.update)
                fixture.model->lifecycle().prepareToUpdate(done);
            else
                fixture.model->lifecycle().prepareToQuit(done);
            fixture.executor.runPending();
            return answer;
        };

        EXPECT_EQ(prepare(), false) << c.name;
        const std::string message = fixture.model->message().value_or("");
        ASSERT_EQ(message.rfind(c.opening, 0), 0u) << c.name << ": " << message;
        // The reason is whatever follows the opening words.
        const std::string reason = message.substr(std::string_view(c.opening).size());
        if (*c.reason) {
            EXPECT_EQ(reason, c.reason) << c.name;
        } else {
            std::string saveError;
            try {
                // Saving the snapshot straight to the same state folder must throw the same error
                // the preparation reported.
                StateStore(fixture.state.path()).save(fixture.model->engine().snapshot());
            } catch (const std::exception& error) {
                saveError = error.what();
            }
            EXPECT_FALSE(saveError.empty()) << c.name;
            EXPECT_EQ(reason, saveError) << c.name;
        }
        EXPECT_FALSE(fixture.model->stopped()) << c.name;
        EXPECT_FALSE(fixture.model->preparingToQuit()) << c.name;
        EXPECT_EQ(fixture.model->engine().holds().size(), 1u) << c.name;

        // Once what failed works, the next try stops everything.
        fixture.closedLid->disableFailure.reset();
        if (c.update)
            std::filesystem::remove(holdsFile);
        EXPECT_EQ(prepare(), true) << c.name;
        EXPECT_TRUE(fixture.model->stopped()) << c.name;
        // After the update, the file keeps the one hold for the relaunch. After the quit, it holds
        // none.
        EXPECT_EQ(fixture.savedHolds().holds.size(), c.update ? 1u : 0u) << c.name;
    }
}
