#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/SingleInstanceLock.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>

using namespace oculant;

namespace {

// What a second start meets: the text of its refusal, or "started".
std::string secondStart(const std::filesystem::path& stateDirectory) {
    try {
        SingleInstanceLock second(stateDirectory);
        return "started";
    } catch (const InputError& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

const std::string alreadyRunning = "Oculant is already running for this state directory.";

struct Removal {
    const char* name;
    std::function<void(const std::filesystem::path& state)> remove;
};

const Removal removals[] = {
    {"app.lock removed", [](const auto& state) { std::filesystem::remove(state / "app.lock"); }},
    {"app.lock replaced by another file",
     [](const auto& state) {
         test::writeFile(state / "other", "");
         std::filesystem::rename(state / "other", state / "app.lock");
     }},
    {"state directory removed", [](const auto& state) { std::filesystem::remove_all(state); }},
    {"state directory moved away",
     [](const auto& state) {
         std::filesystem::rename(state, state.string() + "-moved");
         std::filesystem::remove_all(state.string() + "-moved");
     }},
};

} // namespace

TEST(SingleInstanceLock, ASecondStartIsRefusedAndTheLockGoesWithTheHolder) {
    test::TempDir scratch;
    const auto state = scratch.path() / "a" / "state";
    {
        SingleInstanceLock lock(state);
        EXPECT_EQ(test::modeOf(state), 0700u);
        EXPECT_EQ(test::modeOf(state / "app.lock"), 0600u);
        EXPECT_TRUE(SingleInstanceLock::heldFor(state));
        EXPECT_EQ(secondStart(state), alreadyRunning);
        EXPECT_TRUE(lock.keep()); // nothing to make good
    }
    EXPECT_FALSE(SingleInstanceLock::heldFor(state));
    EXPECT_TRUE(std::filesystem::exists(state / "app.lock"));
    EXPECT_EQ(secondStart(state), "started");
}

// Without keep(), a removal lets a second start take a lock of its own; after it, the lock
// file is back, locked, and a second start is refused again.
TEST(SingleInstanceLock, KeepTakesTheLockAgainAfterItsFileOrFolderWentAway) {
    for (const auto& removal : removals) {
        SCOPED_TRACE(removal.name);
        test::TempDir scratch;
        const auto state = scratch.path() / "state";
        SingleInstanceLock lock(state);
        removal.remove(state);
        EXPECT_FALSE(SingleInstanceLock::heldFor(state));

        EXPECT_TRUE(lock.keep());
        EXPECT_EQ(test::modeOf(state), 0700u);
        EXPECT_EQ(test::modeOf(state / "app.lock"), 0600u);
        EXPECT_TRUE(SingleInstanceLock::heldFor(state));
        EXPECT_EQ(secondStart(state), alreadyRunning);
        EXPECT_TRUE(lock.keep());

        // A second removal is made good as well.
        removal.remove(state);
        EXPECT_TRUE(lock.keep());
        EXPECT_EQ(secondStart(state), alreadyRunning);
    }
}

// A start that took the new file's lock meanwhile keeps it; the lock is taken once it lets go.
TEST(SingleInstanceLock, KeepWaitsForAStartThatHoldsTheNewFile) {
    test::TempDir scratch;
    const auto state = scratch.path() / "state";
    SingleInstanceLock lock(state);
    std::filesystem::remove(state / "app.lock");
    {
        std::optional<SingleInstanceLock> other;
        other.emplace(state);
        EXPECT_FALSE(lock.keep());
        EXPECT_FALSE(lock.keep());
    }
    EXPECT_TRUE(lock.keep());
    EXPECT_EQ(secondStart(state), alreadyRunning);
}

// A symbolic link in the lock file's place is never followed: the lock is not taken through it
// and the file it points to is not made.
TEST(SingleInstanceLock, KeepNeverFollowsALinkInTheFilesPlace) {
    test::TempDir scratch;
    const auto state = scratch.path() / "state";
    SingleInstanceLock lock(state);
    std::filesystem::remove(state / "app.lock");
    std::filesystem::create_symlink(scratch.path() / "elsewhere", state / "app.lock");
    EXPECT_FALSE(lock.keep());
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "elsewhere"));
    std::filesystem::remove(state / "app.lock");
    EXPECT_TRUE(lock.keep());
    EXPECT_EQ(secondStart(state), alreadyRunning);
}
