// Every lock file, state file and folder that Oculant makes gets its own mode whatever the umask,
// and stays usable by its owner: a first run under umask 0277 must not lock out the runs after
// it. Tried as an ordinary user, because root reads and writes through any mode. The control
// socket's files and the agents' run files: tests/OculantControl/StateFileModeTests.cpp.

#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"
#include "OculantPlatform/Simulation/RuntimeDirectory.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"

#include "support/StateFileModes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace oculant;
using test::require;
namespace fs = std::filesystem;

namespace {

const UUID sessionGeneration = *UUID::parse("5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45");

// Each row holds a label, an action given the scratch root and a run number, and the paths under
// the root with the modes they must end with.
std::vector<test::StateFileRow> rows() {
    return {
        {"power-assertion table (its folder and .lock)",
         [](const fs::path& root, int) {
             // Creating and then releasing one assertion is enough for the table to lay down its
             // folder and lock file.
             AssertionTable table(root / "runtime/assertions");
             JSON properties = JSON::object();
             properties["AssertType"] = "PreventUserIdleSystemSleep";
             properties["AssertName"] = "umask";
             AssertionID id = 0;
             const auto created = table.createWithProperties(properties, id);
             // The return code goes into the message, so a failure shows which code came back.
             require(created == assertionReturn::success,
                     "createWithProperties returned " + std::to_string(created));
             const auto released = table.release(id);
             require(released == assertionReturn::success, "release returned " + std::to_string(released));
         },
         {{"runtime", 0700}, {"runtime/assertions", 0700, true}, {"runtime/assertions/.lock", 0600, true}}},
        {"closed-lid session lock",
         [](const fs::path& root, int) {
             const auto store = ClosedLidMarkerStore::inDirectory(root / "state/closed-lid");
             // The lock must be held once the call returns; its lock file is among the paths
             // checked.
             require(store.acquireLock(0.5)->held(), "lock not held");
         },
         {{"state", 0700},
          {"state/closed-lid", 0700},
          {"state/closed-lid/closed-lid-session.lock", 0600, true}}},
        {"closed-lid session marker (the atomic writer)",
         [](const fs::path& root, int) {
             const auto store = ClosedLidMarkerStore::inDirectory(root / "state/marker");
             // lock lives until the end of the lambda, so the write and the read below happen
             // while it is held.
             const auto lock = store.acquireLock(0.5);
             store.write({4242, 1'772'950'000'123'456, sessionGeneration, Date::fromUnix(1'772'953'200)});
             require(store.read().has_value(), "marker not read back");
         },
         {{"state/marker", 0700},
          {"state/marker/closed-lid-session.lock", 0600, true},
          {"state/marker/closed-lid-session.json", 0600}}},
        {"atomic writer into missing folders",
         [](const fs::path& root, int run) {
             // The contents carry the run number, so each run replaces the file with new bytes;
             // neither state/a nor state/a/b is made beforehand.
             writeFileAtomically(root / "state/a/b/holds.json", "{\"run\":" + std::to_string(run) + "}");
             require(readBoundedFile(root / "state/a/b/holds.json", 100).has_value(), "file not read back");
         },
         {{"state/a", 0700}, {"state/a/b", 0700}, {"state/a/b/holds.json", 0600}}},
        {"new file",
         [](const fs::path& root, int run) {
             // The folder is made first, and each run writes a new name, backup-<run>; the
             // expected paths list only backup-1.
             createDirectoryChain(root / "state/backups");
             writeNewFile(root / "state/backups" / ("backup-" + std::to_string(run)), "bytes");
         },
         {{"state/backups", 0700}, {"state/backups/backup-1", 0600}}},
        {"unreadable file set aside",
         [](const fs::path& root, int) {
             // The text cannot parse as JSON, so there is something to set aside; the expected
             // paths check the recovery folder beside it.
             writeFileAtomically(root / "state/settings/settings.json", "not JSON");
             setAsideUnreadable(root / "state/settings/settings.json");
         },
         {{"state/settings", 0700}, {"state/settings/recovery", 0700}}},
        {"runtime folder",
         [](const fs::path& root, int) {
             // Both run and run/oculant are expected at 0700, the parent as well as the folder
             // asked for.
             require(prepareRuntimeDirectory(root / "run/oculant"), "runtime folder refused");
         },
         {{"run", 0700}, {"run/oculant", 0700}}},
        {"simulated Mac's fact lock",
         [](const fs::path& root, int) {
             createDirectoryChain(root / "mac");
             bool changed = false;
             // changed proves the callback ran under the lock, whose file is expected inside mac.
             withFactLock(root / "mac", [&] { changed = true; });
             require(changed, "change not run");
         },
         {{"mac", 0700}, {"mac/.facts.lock", 0600, true}}},
    };
}

} // namespace

TEST(StateFileModes, ARestrictiveUmaskLocksNoOneOut) {
    // When a reason is given the test is skipped, since running it as root would pass whatever the
    // modes.
    if (const auto reason = test::whyNotUnprivileged())
        GTEST_SKIP() << *reason;
    test::TempDir scratch;
    // The scratch folder is handed over before any row runs, so the unprivileged user can create
    // paths in it.
    ASSERT_TRUE(test::handToUnprivilegedUser(scratch.path()));
    test::expectUmaskProof(rows(), scratch.path());
}
