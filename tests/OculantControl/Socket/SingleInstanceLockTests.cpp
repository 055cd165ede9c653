#include "OculantControl/Protocol/InputError.h"
#include "OculantControl/Socket/SingleInstanceLock.h"
#include "OculantPlatform/Foundation/Files.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <utility>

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

// Whatever stands in the lock file's place and is not one (a folder, a link, a FIFO) is set
// aside beside it, at a start and while running alike, never followed: the lock is taken on a
// file made again, and what a link points to is neither made nor touched. A file or a link to
// nothing at the state folder's own path is never moved: the start fails naming it in words, and
// `keep` waits until a folder stands there again.
TEST(SingleInstanceLock, WhatStandsInTheLockFilesPlaceIsSetAside) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& file, const std::filesystem::path& scratch)> place;
        bool kept; // set aside rather than removed
    } cases[] = {
        {"a folder with something in it",
         [](const auto& file, const auto&) { test::writeFile(file / "inside", "keep"); }, true},
        {"an empty folder", [](const auto& file, const auto&) { std::filesystem::create_directory(file); }, false},
        {"a link", [](const auto& file, const auto& scratch) { std::filesystem::create_symlink(scratch / "elsewhere", file); },
         true},
        {"a FIFO", [](const auto& file, const auto&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, true},
    };
    for (const auto& c : cases) {
        for (const bool atStart : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (atStart ? " at a start" : " while running"));
            test::TempDir scratch;
            const auto state = scratch.path() / "state";
            const auto file = state / "app.lock";
            std::optional<SingleInstanceLock> lock;
            if (atStart) {
                std::filesystem::create_directories(state);
                c.place(file, scratch.path());
                lock.emplace(state);
            } else {
                lock.emplace(state);
                std::filesystem::remove(file);
                c.place(file, scratch.path());
                EXPECT_TRUE(lock->keep());
            }
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
            EXPECT_FALSE(std::filesystem::exists(scratch.path() / "elsewhere"));
            int aside = 0;
            for (const auto& entry : std::filesystem::directory_iterator(state))
                aside += entry.path().filename().string().starts_with("app.lock.set-aside-");
            EXPECT_EQ(aside, c.kept ? 1 : 0);
            EXPECT_EQ(secondStart(state), alreadyRunning);
        }
    }
}

// A running copy and a start that both find a folder where app.lock goes end with one of them
// holding the lock file that stands there, whichever of them runs between the other's judging of
// the folder and its move: the one that meets the other's repair gives way (the running copy
// tries again at the next change of the folder; the start fails), and the folder is kept.
TEST(SingleInstanceLock, TwoAcquirersOfAStrayLockPathEndWithOneHolder) {
    for (const bool startRunsMeanwhile : {true, false}) {
        SCOPED_TRACE(startRunsMeanwhile ? "a start while the running copy repairs"
                                        : "the running copy while a start repairs");
        test::TempDir scratch;
        const auto state = scratch.path() / "state";
        const auto file = state / "app.lock";
        std::optional<SingleInstanceLock> start;
        std::string started;     // what the start met
        std::optional<bool> kept; // what the running copy's keep answered
        bool inside = false;
        const auto startMeanwhile = [&] {
            if (!std::exchange(inside, true))
                started = secondStart(state);
        };
        SingleInstanceLock running(state, startRunsMeanwhile ? std::function<void()>(startMeanwhile) : nullptr);
        std::filesystem::remove(file);
        test::writeFile(file / "note.txt", "kept");
        if (startRunsMeanwhile) {
            kept = running.keep();
        } else {
            try {
                start.emplace(state, [&] {
                    if (!std::exchange(inside, true))
                        kept = running.keep();
                });
                started = "started";
            } catch (const std::exception& error) {
                started = std::string("other: ") + error.what();
            }
        }
        EXPECT_TRUE(inside);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(int(*kept) + int(started == "started"), 1) << started;
        EXPECT_EQ(*kept, startRunsMeanwhile);
        // The holder's lock is on the file at the path: another start is refused.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        EXPECT_EQ(secondStart(state), alreadyRunning);
        int aside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(state))
            if (entry.path().filename().string().starts_with("app.lock.set-aside-")) {
                ++aside;
                EXPECT_EQ(test::readFile(entry.path() / "note.txt"), "kept");
            }
        EXPECT_EQ(aside, 1);
    }
}

TEST(SingleInstanceLock, WhatStandsAtTheStateFolderItselfIsNeverMoved) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& state, const std::filesystem::path& scratch)> place;
        std::string said;
    } cases[] = {
        {"a file", [](const auto& state, const auto&) { test::writeFile(state, "keep"); }, "a file stands there"},
        {"a link to nothing",
         [](const auto& state, const auto& scratch) { std::filesystem::create_symlink(scratch / "vol/Oculant", state); },
         "vol/Oculant"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir scratch;
        const auto state = scratch.path() / "state";
        c.place(state, scratch.path());
        const auto type = std::filesystem::symlink_status(state).type();
        std::string text;
        try {
            SingleInstanceLock refused(state);
            ADD_FAILURE() << "started";
        } catch (const FileError& error) {
            text = error.what();
        }
        EXPECT_NE(text.find(state.string()), std::string::npos) << text;
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        EXPECT_EQ(std::filesystem::symlink_status(state).type(), type);

        // While running: never replaced, and the lock is taken again once a folder is back.
        std::filesystem::remove(state);
        SingleInstanceLock lock(state);
        std::filesystem::remove_all(state);
        c.place(state, scratch.path());
        EXPECT_FALSE(lock.keep());
        EXPECT_EQ(std::filesystem::symlink_status(state).type(), type);
        std::filesystem::remove(state);
        EXPECT_TRUE(lock.keep());
        EXPECT_EQ(secondStart(state), alreadyRunning);
    }
}
