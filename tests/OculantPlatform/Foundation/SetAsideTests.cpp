#include "OculantPlatform/Foundation/SetAside.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace oculant;
using test::TempDir;

namespace {

// The entries of `folder` set aside from `name`.
std::vector<std::filesystem::path> setAsideOf(const std::filesystem::path& folder, const std::string& name) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(name + ".set-aside-"))
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

// What stands where a file of ours goes decides: a file of this user's stays, anything else is
// moved beside it (an empty folder removed), never through a link, and the move is kept to be
// told.
TEST(SetAside, WhatStandsAtThePathDecides) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& path, const TempDir& scratch)> place;
        EntryStanding standing;
        bool moved;    // renamed beside it
        bool removed;  // gone without a trace (an empty folder)
        uid_t user = ::geteuid();
    };
    const std::vector<Case> cases{
        {"nothing", [](const auto&, const auto&) {}, EntryStanding::nothing, false, false},
        {"a file of ours", [](const auto& path, const auto&) { test::writeFile(path, "ours"); },
         EntryStanding::ownFile, false, false},
        {"another user's file", [](const auto& path, const auto&) { test::writeFile(path, "theirs"); },
         EntryStanding::stray, true, false, ::geteuid() + 1},
        {"a folder with something in it",
         [](const auto& path, const auto&) { test::writeFile(path / "inside", "kept"); }, EntryStanding::stray,
         true, false},
        {"an empty folder", [](const auto& path, const auto&) { std::filesystem::create_directory(path); },
         EntryStanding::stray, false, true},
        {"a link to a file",
         [](const auto& path, const auto& scratch) { std::filesystem::create_symlink(scratch / "target", path); },
         EntryStanding::stray, true, false},
        {"a FIFO", [](const auto& path, const auto&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         EntryStanding::stray, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        test::writeFile(scratch / "target", "target");
        std::filesystem::create_directories(scratch / "state");
        const auto path = scratch / "state/app.lock";
        if (std::string(c.name) == "a folder with something in it")
            std::filesystem::create_directories(path);
        c.place(path, scratch);
        (void)takeSetAsideNotices();

        EXPECT_EQ(entryStanding(path, c.user), c.standing);
        const auto entry = setAsideStrayEntry(path, c.user);
        EXPECT_EQ(entry.has_value(), c.moved || c.removed);
        const auto aside = setAsideOf(scratch / "state", "app.lock");
        EXPECT_EQ(aside.size(), c.moved ? 1u : 0u);
        if (c.moved || c.removed) {
            std::error_code absent;
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path, absent)));
            EXPECT_EQ(entry->from, path);
            EXPECT_EQ(entry->to, c.moved ? aside.front() : std::filesystem::path());
            EXPECT_EQ(takeSetAsideNotices(), std::vector<SetAsideEntry>{*entry});
            const std::string text = setAsideText(*entry);
            EXPECT_NE(text.find(path.string()), std::string::npos) << text;
            if (c.moved) {
                EXPECT_NE(text.find(aside.front().string()), std::string::npos) << text;
            }
        } else {
            EXPECT_TRUE(takeSetAsideNotices().empty());
        }
        EXPECT_EQ(test::readFile(scratch / "target"), "target") << "a link is never followed";
    }
}

// However often one path is found damaged, everything set aside from it stays where its notice
// says, with what it holds; only empty folders go.
TEST(SetAside, EverythingSetAsideStaysWhereItsNoticeSays) {
    TempDir scratch;
    const auto lock = scratch / "closed-lid-session.lock";
    const auto beat = scratch / "closed-lid-heartbeat";
    test::writeFile(beat, "");
    ASSERT_TRUE(setAsideStrayEntry(beat, ::geteuid() + 1).has_value());
    constexpr int rounds = 12;
    for (int round = 1; round <= rounds; ++round) {
        test::writeFile(lock / "round", std::to_string(round));
        ASSERT_TRUE(setAsideStrayEntry(lock).has_value()) << round;
        std::filesystem::create_directory(lock); // an empty folder goes at once
        ASSERT_TRUE(setAsideStrayEntry(lock).has_value()) << round;
    }
    int round = 0;
    for (const auto& notice : takeSetAsideNotices()) {
        if (notice.from != lock || notice.to.empty())
            continue;
        ++round;
        EXPECT_EQ(test::readFile(notice.to / "round"), std::to_string(round)) << notice.to;
    }
    EXPECT_EQ(round, rounds);
    EXPECT_EQ(setAsideOf(scratch.path(), "closed-lid-session.lock").size(), static_cast<std::size_t>(rounds));
    EXPECT_EQ(setAsideOf(scratch.path(), "closed-lid-heartbeat").size(), 1u);
}

// Repairs of one folder take turns, and the entry moved is the one judged. Whatever a second
// acquirer does between the judging and the move, no file of ours that stands at the path is
// moved from it, and a stray is kept.
TEST(SetAside, WhatHappensBetweenTheJudgingAndTheMoveNeverMovesAFileOfOurs) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& path)> meanwhile;
        bool busy;            // the second repair met the first's turn
        const char* standing; // what stands at the path afterwards: "file" or "nothing"
        const char* keptWhat; // what the first set aside; empty: nothing
    };
    const std::vector<Case> cases{
        {"another repair of the same path",
         [](const auto& path) { (void)setAsideStrayEntry(path); }, true, "nothing", "a folder"},
        {"another repair in the same folder",
         [](const auto& path) {
             const auto heartbeat = path.parent_path() / "closed-lid-heartbeat";
             std::filesystem::create_directories(heartbeat / "inside");
             (void)setAsideStrayEntry(heartbeat);
         },
         true, "nothing", "a folder"},
        {"the stray removed and the file made by one who found nothing",
         [](const auto& path) {
             std::filesystem::remove_all(path);
             test::writeFile(path, "live");
         },
         false, "file", ""},
        {"the stray replaced by another stray",
         [](const auto& path) {
             std::filesystem::remove_all(path);
             std::filesystem::create_symlink("/nonexistent", path);
         },
         false, "nothing", "a link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        const auto path = scratch / "closed-lid-session.lock";
        test::writeFile(path / "note.txt", "kept");
        (void)takeSetAsideNotices();
        bool busy = false;
        const auto first = setAsideStrayEntry(path, ::geteuid(), SetAsideRule{EntryKind::file, [&] {
                                                   try {
                                                       c.meanwhile(path);
                                                   } catch (const SetAsideBusy& error) {
                                                       busy = true;
                                                       EXPECT_EQ(error.errorNumber(), EWOULDBLOCK);
                                                   }
                                               }});
        EXPECT_EQ(busy, c.busy);
        const auto standing = std::filesystem::symlink_status(path).type();
        if (std::string(c.standing) == "file") {
            EXPECT_EQ(standing, std::filesystem::file_type::regular);
            EXPECT_EQ(test::readFile(path), "live");
        } else {
            EXPECT_EQ(standing, std::filesystem::file_type::not_found);
        }
        const auto kept = setAsideOf(scratch.path(), "closed-lid-session.lock");
        if (std::string(c.keptWhat).empty()) {
            EXPECT_FALSE(first.has_value());
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(takeSetAsideNotices().empty());
            continue;
        }
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->what, c.keptWhat);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(first->to, kept.front());
        if (std::string(c.keptWhat) == "a folder") {
            EXPECT_EQ(test::readFile(kept.front() / "note.txt"), "kept");
        }
    }
}

// The state folder's own path is never moved; what stands there other than a folder is said in
// words naming the path, and for a link, where it points.
TEST(SetAside, StateFolderProblemsAreSaidInWords) {
    TempDir scratch;
    std::filesystem::create_directories(scratch / "folder");
    std::filesystem::create_symlink(scratch / "folder", scratch / "link to folder");
    std::filesystem::create_symlink(scratch / "gone/Oculant", scratch / "link to nothing");
    test::writeFile(scratch / "file", "");
    std::filesystem::create_symlink(scratch / "file", scratch / "link to file");
    const struct {
        const char* name;
        std::vector<std::string> said; // empty: no problem
    } cases[] = {
        {"missing", {}},
        {"folder", {}},
        {"link to folder", {}},
        {"file", {"a file stands there"}},
        {"link to nothing", {(scratch / "gone/Oculant").string(), "isn’t there"}},
        {"link to file", {(scratch / "file").string(), "isn’t a folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = stateFolderProblem(scratch / c.name);
        ASSERT_EQ(problem.has_value(), !c.said.empty());
        if (!problem)
            continue;
        EXPECT_NE(problem->find((scratch / c.name).string()), std::string::npos) << *problem;
        for (const auto& words : c.said)
            EXPECT_NE(problem->find(words), std::string::npos) << *problem;
    }
}
