#include "OculantCore/ClosedLid/Session/ClosedLidMarkerStore.h"
#include "OculantPlatform/Foundation/Files.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace oculant;
using test::TempDir;

namespace {

std::string notesText(const std::filesystem::path& file) {
    std::string text;
    const auto read = readBoundedFile(file, 1 << 20);
    return read ? *read : text;
}

} // namespace

// What the watchdog process sets aside it notes beside the marker; the application takes the
// notes once, in order, and the file goes with them.
TEST(ClosedLidMarkerStore, SetAsidesNotedByTheWatchdogAreTakenOnce) {
    TempDir folder;
    const auto store = ClosedLidMarkerStore::inDirectory(folder.path());
    const std::vector<SetAsideEntry> first{
        {folder / "closed-lid-session.lock", folder / "closed-lid-session.lock.set-aside-1", "a folder"},
        {folder / "closed-lid-session.lock", {}, "an empty folder"},
    };
    const std::vector<SetAsideEntry> second{
        {folder / "closed-lid-session.lock", folder / "recovery" / "closed-lid-session.lock-2", "a link"},
    };
    EXPECT_TRUE(store.takeRecordedSetAsides().empty()) << "nothing noted";

    store.recordSetAsides(first);
    store.recordSetAsides(second);
    struct stat status {};
    ASSERT_EQ(::lstat(store.setAsideNotesFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    std::vector<SetAsideEntry> all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(store.takeRecordedSetAsides(), all);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(store.setAsideNotesFile())));
    EXPECT_TRUE(store.takeRecordedSetAsides().empty()) << "told once";
}

// Notes are written only to a regular file of this user's and never through a link; what else
// stands at the notes path is left as it is. Lines that are not an entry of this folder, moved
// within it, are skipped.
TEST(ClosedLidMarkerStore, SetAsideNotesAreReadAndWrittenOnlyInTheirOwnFile) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& notes, const std::filesystem::path& outside)> place;
        bool kept; // the entry is noted and taken
    } cases[] = {
        {"nothing there", [](const auto&, const auto&) {}, true},
        {"a link to a file elsewhere",
         [](const auto& notes, const auto& outside) {
             test::writeFile(outside, "theirs\n");
             std::filesystem::create_symlink(outside, notes);
         },
         false},
        {"a folder",
         [](const auto& notes, const auto&) { std::filesystem::create_directories(notes / "inside"); },
         false},
        {"a FIFO", [](const auto& notes, const auto&) { ASSERT_EQ(::mkfifo(notes.c_str(), 0600), 0); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        TempDir elsewhere;
        const auto store = ClosedLidMarkerStore::inDirectory(folder.path());
        const auto notes = store.setAsideNotesFile();
        const auto outside = elsewhere / "file";
        c.place(notes, outside);
        const std::filesystem::file_type before = std::filesystem::symlink_status(notes).type();
        const SetAsideEntry moved{folder / "closed-lid-heartbeat",
                                  folder / "closed-lid-heartbeat.set-aside-1", "a folder"};
        store.recordSetAsides({moved});
        const auto taken = store.takeRecordedSetAsides();
        if (c.kept) {
            EXPECT_EQ(taken, std::vector<SetAsideEntry>{moved});
            continue;
        }
        EXPECT_TRUE(taken.empty());
        EXPECT_EQ(std::filesystem::symlink_status(notes).type(), before) << "left as it was";
        if (std::filesystem::exists(outside)) {
            EXPECT_EQ(notesText(outside), "theirs\n") << "nothing written through the link";
        }
    }

    // Lines that are no entry of this folder are skipped; the others are taken.
    TempDir folder;
    const auto store = ClosedLidMarkerStore::inDirectory(folder.path());
    const std::string own = folder.path().string();
    const SetAsideEntry good{folder / "closed-lid-session.lock",
                             folder / "closed-lid-session.lock.set-aside-1", "a folder"};
    store.recordSetAsides({good});
    const std::string text = notesText(store.setAsideNotesFile());
    const std::vector<std::string> skipped{
        "not json",
        R"({"from":"/etc/passwd","to":")" + own + R"(/x","what":"a file"})",
        R"({"from":")" + own + R"(/a","to":"/tmp/elsewhere","what":"a file"})",
        R"({"from":")" + own + R"(/a","to":")" + own + R"(/../b","what":"a file"})",
        R"({"from":")" + own + R"(/a","what":"a file"})",
        "[1,2]",
    };
    std::string written;
    for (const auto& line : skipped)
        written += line + "\n";
    // The good line, then one cut short.
    written += text + R"({"from":")" + own + R"(/cut","to":"","what":)";
    test::writeFile(store.setAsideNotesFile(), written);
    EXPECT_EQ(store.takeRecordedSetAsides(), std::vector<SetAsideEntry>{good});
}
