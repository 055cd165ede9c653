#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/SetAside.h"
#include "OculantPlatform/Foundation/UUID.h"
#include "OculantPlatform/PowerManagement/AssertionTable.h"
#include "OculantPlatform/PowerManagement/PowerAsserting.h"
#include "support/TempDir.h"

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/syscall.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace oculant;
using oculant::test::TempDir;

TEST(AtomicWriter, CreatesDirectoriesPrivateAndFilePrivate) {
    TempDir dir;
    const auto file = dir / "a/b/state.json";
    writeFileAtomically(file, "{}");
    EXPECT_EQ(test::readFile(file), "{}");
    EXPECT_EQ(test::modeOf(dir / "a"), 0700u);
    EXPECT_EQ(test::modeOf(dir / "a/b"), 0700u);
    EXPECT_EQ(test::modeOf(file), 0600u);
    // Nothing but the file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "a/b"), {}), 1);
}

TEST(AtomicWriter, KeepsAnExistingDirectoryModeAndReplacesTheFile) {
    TempDir dir;
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0755);
    test::writeFile(shared / "f", "old contents");
    ::chmod((shared / "f").c_str(), 0644);
    writeFileAtomically(shared / "f", "new");
    EXPECT_EQ(test::readFile(shared / "f"), "new");
    EXPECT_EQ(test::modeOf(shared), 0755u);
    EXPECT_EQ(test::modeOf(shared / "f"), 0600u);
}

TEST(AtomicWriter, FailsWhenAParentIsAFile) {
    TempDir dir;
    test::writeFile(dir / "file", "x");
    try {
        writeFileAtomically(dir / "file/inner.json", "{}");
        FAIL() << "expected a failure";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("Not a directory"), std::string::npos) << e.what();
    }
}

namespace {

// Every mkdir of this test program passes here, so a test can count them.
std::atomic<int> mkdirCalls{0};

} // namespace

extern "C" int mkdir(const char* path, mode_t mode) noexcept {
    mkdirCalls.fetch_add(1);
    return static_cast<int>(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

TEST(AtomicWriter, MakesOnlyTheMissingPartOfTheDirectoryChain) {
    struct Case {
        const char* existing; // below the temporary folder; empty for none
        const char* wanted;
        int mkdirs;
    };
    const Case cases[] = {
        {"a/b/c", "a/b/c", 0},
        {"a/b", "a/b/c", 1},
        {"", "a/b/c", 3},
        {"a/b/c", "a/b/c/", 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (*c.existing)
            std::filesystem::create_directories(dir / c.existing);
        mkdirCalls = 0;
        createDirectoryChain(dir / c.wanted);
        EXPECT_EQ(mkdirCalls.load(), c.mkdirs) << c.existing << " -> " << c.wanted;
        EXPECT_TRUE(std::filesystem::is_directory(dir / c.wanted)) << c.wanted;
    }

    // A save into an existing folder makes no directory at all.
    TempDir dir;
    mkdirCalls = 0;
    writeFileAtomically(dir / "f", "x");
    EXPECT_EQ(mkdirCalls.load(), 0);
    EXPECT_EQ(test::readFile(dir / "f"), "x");
}

namespace {

// Every fsync of this test program passes here too.
std::atomic<int> fsyncCalls{0};

} // namespace

extern "C" int fsync(int fd) noexcept {
    fsyncCalls.fetch_add(1);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

// The state writer waits for the disk (the file, then the rename in its folder); the runtime
// writer replaces the file just as whole and private, without waiting.
TEST(AtomicWriter, StateIsSyncedAndRuntimeRecordsAreNot) {
    struct Case {
        const char* name;
        void (*write)(const std::filesystem::path&, std::string_view);
        int syncs;
    };
    const Case cases[] = {
        {"writeFileAtomically", [](const std::filesystem::path& p, std::string_view d) { writeFileAtomically(p, d); },
         2},
        {"replaceRuntimeFile", replaceRuntimeFile, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir / "records/1.json";
        c.write(file, "first");
        test::writeFile(dir / "records/other", "kept");
        ::chmod(file.c_str(), 0644);
        fsyncCalls = 0;
        c.write(file, "second, longer");
        EXPECT_EQ(fsyncCalls.load(), c.syncs) << c.name;
        EXPECT_EQ(test::readFile(file), "second, longer") << c.name;
        EXPECT_EQ(test::modeOf(file), 0600u) << c.name;
        EXPECT_EQ(test::modeOf(dir / "records"), 0700u) << c.name;
        // No temporary file is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "records"), {}), 2) << c.name;
    }
}

namespace {

// An assertion record as the assertion table writes it for this process.
std::string assertionRecordText(const std::filesystem::path& folder) {
    AssertionTable table(folder);
    JSON properties = JSON::object();
    properties[std::string(assertionKey::type)] = "PreventUserIdleSystemSleep";
    properties[std::string(assertionKey::level)] = assertionKey::levelOn;
    properties[std::string(assertionKey::name)] = "Oculant: Build \u00B7 \"night\"";
    properties[std::string(assertionKey::timeoutSeconds)] = 90;
    properties[std::string(assertionKey::timeoutAction)] = std::string(assertionKey::timeoutActionRelease);
    AssertionID id = 0;
    EXPECT_EQ(table.createWithProperties(properties, id), assertionReturn::success);
    return test::readFile(folder / (std::to_string(::getpid()) + ".json"));
}

} // namespace

// What the runtime writer leaves is what the synced writer leaves, byte for byte and for a
// reader, also one that reads while the file is being replaced: the old or the new text, whole.
TEST(AtomicWriter, RuntimeRecordsReadAsSyncedStateDoes) {
    TempDir records;
    const std::string record = assertionRecordText(records / "table");
    ASSERT_FALSE(record.empty());
    struct Case {
        const char* name;
        std::vector<std::string> texts; // written one after the other
    };
    const Case cases[] = {
        {"an assertion record, then none left", {record, "{}"}},
        {"longer, then shorter", {"short", std::string(100'000, 'x'), "tiny"}},
        {"empty", {"", record, ""}},
        {"past a read chunk", {std::string(64 * 1024 + 1, 'y'), std::string(64 * 1024, 'z')}},
        {"bytes that are not text", {std::string("\0\xff\n\0", 4), record}},
    };
    const std::pair<const char*, void (*)(const std::filesystem::path&, std::string_view)> writers[] = {
        {"synced", [](const std::filesystem::path& p, std::string_view d) { writeFileAtomically(p, d); }},
        {"runtime", replaceRuntimeFile}};
    for (const auto& c : cases) {
        TempDir dir;
        for (const std::string& text : c.texts) {
            std::vector<std::string> seen;
            for (const auto& [name, write] : writers) {
                const auto file = dir / name / "1.json";
                write(file, text);
                const auto read = readBoundedFile(file, 1024 * 1024);
                const auto stamp = fileStamp(file);
                ASSERT_TRUE(read && stamp) << c.name << ", " << name;
                seen.push_back(test::readFile(file) + "|" + *read + "|" + std::to_string(stamp->size) + "|" +
                               std::to_string(stamp->mode) + "|" + std::to_string(test::modeOf(dir / name)) + "|" +
                               std::to_string(std::distance(std::filesystem::directory_iterator(dir / name), {})));
            }
            EXPECT_EQ(seen[0], seen[1]) << c.name;
            EXPECT_EQ(test::readFile(dir / "runtime/1.json"), text) << c.name;
        }
    }

    // A reader beside a writer that keeps replacing the file finds one of the two texts whole,
    // with either writer.
    for (const auto& [name, write] : writers) {
        TempDir dir;
        const auto file = dir / "1.json";
        const std::string texts[] = {record, std::string(70'000, 'q')};
        write(file, texts[0]);
        std::atomic<bool> writing{true};
        std::atomic<int> reads{0};
        std::atomic<int> torn{0};
        std::thread reader([&] {
            while (writing.load()) {
                const auto read = readBoundedFile(file, 1024 * 1024);
                if (!read || (*read != texts[0] && *read != texts[1]))
                    ++torn;
                ++reads;
            }
        });
        for (int index = 0; index < 200; ++index)
            write(file, texts[index % 2]);
        writing = false;
        reader.join();
        EXPECT_EQ(torn.load(), 0) << name << ", of " << reads.load() << " reads";
        EXPECT_GT(reads.load(), 0) << name;
    }
}

TEST(AtomicWriter, TheStampTellsAReplacedFileFromTheSameOne) {
    TempDir dir;
    EXPECT_FALSE(fileStamp(dir / "f").has_value());
    writeFileAtomically(dir / "f", "x");
    const auto first = fileStamp(dir / "f");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(fileStamp(dir / "f"), first);
    writeFileAtomically(dir / "f", "x");
    EXPECT_NE(fileStamp(dir / "f"), first);
}

namespace {

namespace fs = std::filesystem;

std::set<std::string> entriesOf(const fs::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(AtomicWriter, RemovesOnlyItsOwnAbandonedTemporaryFiles) {
    TempDir dir;
    TempDir elsewhere;
    test::writeFile(elsewhere / "user.json", "the user's own");
    enum class Kind { file, link, folder, foreignFile };
    struct Case {
        const char* name;
        Kind kind;
        bool removed;
    };
    const Case cases[] = {
        {".holds.json.oculant-save-a1B2c3", Kind::file, true},
        {".settings.json.oculant-save-ZZZZZZ", Kind::file, true},
        {".history-active.json.oculant-save-000000", Kind::file, true},
        // Similar-looking files of the user's.
        {"holds.json", Kind::file, false},
        {".holds.json.a1B2c3", Kind::file, false},
        {"holds.json.oculant-save-a1B2c3", Kind::file, false},
        {".oculant-save-a1B2c3", Kind::file, false},
        {".holds.json.oculant-save-a1B2c", Kind::file, false},
        {".holds.json.oculant-save-a1B2c3d", Kind::file, false},
        {".holds.json.oculant-save-a1-2c3", Kind::file, false},
        {".holds.json.oculant-save-a1B2c3.json", Kind::file, false},
        {".holds.json.Oculant-Save-a1B2c3", Kind::file, false},
        // Our names on what is not a regular file, or not ours.
        {".user.json.oculant-save-LINK00", Kind::link, false},
        {".folder.oculant-save-DIR000", Kind::folder, false},
        {".foreign.json.oculant-save-OTHER0", Kind::foreignFile, false},
    };
    const bool canChangeOwner = ::geteuid() == 0;
    std::set<std::string> expected;
    for (const auto& c : cases) {
        const fs::path path = dir / c.name;
        switch (c.kind) {
        case Kind::file:
            test::writeFile(path, "x");
            break;
        case Kind::link:
            fs::create_symlink(elsewhere / "user.json", path);
            break;
        case Kind::folder:
            fs::create_directory(path);
            test::writeFile(path / ".inner.json.oculant-save-a1B2c3", "x");
            break;
        case Kind::foreignFile:
            if (!canChangeOwner)
                continue; // only root can make a file owned by someone else
            test::writeFile(path, "x");
            ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
            break;
        }
        EXPECT_EQ(isAtomicWriteTemporaryName(c.name), c.kind != Kind::file || c.removed) << c.name;
        if (!c.removed)
            expected.insert(c.name);
    }

    const std::size_t ours = static_cast<std::size_t>(std::count_if(
        std::begin(cases), std::end(cases), [](const Case& c) { return c.removed; }));
    EXPECT_EQ(removeAbandonedTemporaryFiles(dir.path()), ours);
    EXPECT_EQ(entriesOf(dir.path()), expected);
    // Links are not followed, subfolders not entered.
    EXPECT_EQ(test::readFile(elsewhere / "user.json"), "the user's own");
    EXPECT_TRUE(fs::exists(dir / ".folder.oculant-save-DIR000" / ".inner.json.oculant-save-a1B2c3"));
    // A folder that is not there has nothing to remove.
    EXPECT_EQ(removeAbandonedTemporaryFiles(dir / "missing"), 0u);
}

// Saves 64 KiB over holds.json in a child process limited to 4 KiB files, with SIGXFSZ at
// `disposition`; returns the child's wait status. The child exits 3 when the save failed with
// EFBIG, 4 on another failure, 0 when it did not fail.
static int saveBeyondTheFileSizeLimit(const fs::path& directory, void (*disposition)(int)) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, disposition);
        try {
            writeFileAtomically(directory / "holds.json", std::string(64 * 1024, 'x'));
        } catch (const FileError& error) {
            ::_exit(error.errorNumber() == EFBIG ? 3 : 4);
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child ? status : -1;
}

TEST(AtomicWriter, TheTemporaryFileOfASaveCutShortIsRemovedLater) {
    TempDir dir;
    test::writeFile(dir / "holds.json", "before");
    // A child process dies in the middle of a save: killed by going past its file-size limit.
    const int status = saveBeyondTheFileSizeLimit(dir.path(), SIG_DFL);
    ASSERT_TRUE(status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_EQ(entriesOf(dir.path()).size(), 2u);

    EXPECT_EQ(removeAbandonedTemporaryFiles(dir.path()), 1u);
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"holds.json"});
    EXPECT_EQ(test::readFile(dir / "holds.json"), "before");
}

TEST(AtomicWriter, PastTheFileSizeLimitTheSaveFailsWhenTheSignalIsIgnored) {
    TempDir dir;
    test::writeFile(dir / "holds.json", "before");
    const int status = saveBeyondTheFileSizeLimit(dir.path(), SIG_IGN);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    // The failed save leaves the old file and no temporary file.
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"holds.json"});
    EXPECT_EQ(test::readFile(dir / "holds.json"), "before");
}

TEST(AtomicWriter, ACheckThatThrowsBeforeTheRenameLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    test::writeFile(dir / "settings.json", "theirs");
    EXPECT_THROW(writeFileAtomicallyChecked(dir / "settings.json", "ours", [] { throw std::runtime_error("changed"); }),
                 std::runtime_error);
    EXPECT_EQ(test::readFile(dir / "settings.json"), "theirs");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    writeFileAtomicallyChecked(dir / "settings.json", "ours", [] {});
    EXPECT_EQ(test::readFile(dir / "settings.json"), "ours");
}

TEST(NewFileWriter, WritesAPrivateFileButNeverOverAnExistingEntry) {
    TempDir dir;
    writeNewFile(dir / "copy.backup", "bytes");
    EXPECT_EQ(test::readFile(dir / "copy.backup"), "bytes");
    EXPECT_EQ(test::modeOf(dir / "copy.backup"), 0600u);

    test::writeFile(dir / "target", "keep");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    for (const char* taken : {"copy.backup", "link"}) {
        SCOPED_TRACE(taken);
        try {
            writeNewFile(dir / taken, "other");
            ADD_FAILURE() << "expected a failure";
        } catch (const FileError& error) {
            EXPECT_EQ(error.errorNumber(), EEXIST);
        }
    }
    EXPECT_EQ(test::readFile(dir / "copy.backup"), "bytes");
    EXPECT_EQ(test::readFile(dir / "target"), "keep");
}

TEST(BoundedReader, ReadsUpToTheLimit) {
    TempDir dir;
    EXPECT_FALSE(readBoundedFile(dir / "missing", 10).has_value());
    test::writeFile(dir / "exact", std::string(10, 'x'));
    EXPECT_EQ(readBoundedFile(dir / "exact", 10)->size(), 10u);
    const std::string big(200 * 1024, 'y');
    test::writeFile(dir / "big", big);
    EXPECT_EQ(*readBoundedFile(dir / "big", big.size()), big);
    try {
        readBoundedFile(dir / "big", big.size() - 1);
        FAIL();
    } catch (const FileError& e) {
        EXPECT_EQ(e.kind(), FileError::Kind::tooLarge);
    }
}

TEST(BoundedReader, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    test::writeFile(dir / "target", "secret");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    for (const char* name : {"link", "fifo", "folder"}) {
        try {
            readBoundedFile(dir / name, 1024);
            FAIL() << name;
        } catch (const FileError& e) {
            EXPECT_EQ(e.kind(), FileError::Kind::notRegularFile) << name;
        }
    }
}

TEST(BoundedReader, TheQuietReadGivesNothingWhereTheReadWouldGiveNothingOrThrow) {
    TempDir dir;
    oculant::test::writeFile(dir.path() / "small", "12\n");
    oculant::test::writeFile(dir.path() / "large", std::string(100, 'x'));
    std::filesystem::create_directory(dir.path() / "folder");
    std::filesystem::create_symlink(dir.path() / "small", dir.path() / "link");
    const struct {
        const char* name;
        std::optional<std::string> text;
    } cases[] = {
        {"small", std::string("12\n")},
        {"absent", std::nullopt},
        {"large", std::nullopt},  // over the limit
        {"folder", std::nullopt}, // not a regular file
        {"link", std::nullopt},   // a final symbolic link is not followed
    };
    for (const auto& c : cases)
        EXPECT_EQ(readBoundedFileQuietly(dir.path() / c.name, 10), c.text) << c.name;
    EXPECT_THROW(readBoundedFile(dir.path() / "large", 10), FileError);
}

// Whatever stands where a state file belongs is moved aside unread, by a rename: a file larger
// than any reader takes, one nobody may read, a folder, a FIFO (which a read would block on) or a
// link (which is kept, not followed).
TEST(AtomicWriter, SetsAsideWhateverStandsAtThePathByRenaming) {
    enum class Entry { largeFile, unreadableFile, folder, fifo, link };
    const std::pair<const char*, Entry> cases[] = {
        {"large file", Entry::largeFile}, {"unreadable file", Entry::unreadableFile},
        {"folder", Entry::folder},        {"fifo", Entry::fifo},
        {"link", Entry::link},
    };
    for (const auto& [name, entry] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path file = dir / "holds.json";
        switch (entry) {
        case Entry::largeFile:
            test::writeFile(file, "{");
            fs::resize_file(file, 20 * 1024 * 1024);
            break;
        case Entry::unreadableFile:
            test::writeFile(file, "{\"holds\":[]}");
            ::chmod(file.c_str(), 0);
            break;
        case Entry::folder:
            fs::create_directory(file);
            test::writeFile(file / "inside", "x");
            break;
        case Entry::fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
        case Entry::link: fs::create_symlink("/nonexistent/target", file); break;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);

        const fs::path kept = setAsideUnreadable(file);
        EXPECT_EQ(kept.parent_path(), dir / "recovery");
        const std::string keptName = kept.filename().string();
        EXPECT_TRUE(keptName.starts_with("holds-") && keptName.ends_with(".json")) << keptName;
        EXPECT_TRUE(UUID::parse(keptName.substr(6, 36)).has_value()) << keptName;
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        struct stat after {};
        ASSERT_EQ(::lstat(kept.c_str(), &after), 0);
        // The very entry, moved as it was: same inode, kind, size and mode; the folder that
        // keeps it is private.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(test::modeOf(dir / "recovery"), 0700u);
    }
}

TEST(AtomicWriter, SettingAsideNothingOrIntoABlockedFolderFailsAndLeavesTheEntry) {
    TempDir dir;
    try {
        setAsideUnreadable(dir / "holds.json");
        ADD_FAILURE() << "nothing to set aside";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::missing);
    }
    // A file where "recovery" goes while another process repairs the state folder: the file
    // cannot be put into a private folder now, so nothing moves.
    test::writeFile(dir / "holds.json", "{not json");
    test::writeFile(dir / "recovery", "in the way");
    const FileDescriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(folder.get(), LOCK_EX), 0);
    try {
        setAsideUnreadable(dir / "holds.json");
        ADD_FAILURE() << "the folder's repair is another's";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EWOULDBLOCK);
        EXPECT_EQ(error.path(), dir / "recovery");
    }
    EXPECT_EQ(test::readFile(dir / "holds.json"), "{not json");
    EXPECT_EQ(test::readFile(dir / "recovery"), "in the way");
}

// "recovery" is an entry of the state folder like any other: a link (to a folder elsewhere or to
// nothing), a file, a FIFO or another user's folder there is set aside beside it, as it was, and
// a private folder made for the file kept; nothing is moved or changed through a link.
TEST(AtomicWriter, WhatStandsWhereRecoveryGoesIsSetAsideNeverFollowed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& recovery, const fs::path& elsewhere)> place;
        const char* what;
    };
    const std::vector<Case> cases{
        {"a link to a folder elsewhere",
         [](const auto& recovery, const auto& elsewhere) { fs::create_symlink(elsewhere, recovery); }, "a link"},
        {"a link to nothing", [](const auto& recovery, const auto&) { fs::create_symlink("/nonexistent", recovery); },
         "a link"},
        {"a file", [](const auto& recovery, const auto&) { test::writeFile(recovery, "mine"); }, "a file"},
        {"a FIFO", [](const auto& recovery, const auto&) { ASSERT_EQ(::mkfifo(recovery.c_str(), 0600), 0); },
         "a pipe"},
        {"another user's folder",
         [](const auto& recovery, const auto&) {
             test::writeFile(recovery / "theirs", "theirs");
             if (::chown(recovery.c_str(), ::geteuid() + 1, ::getegid()) != 0)
                 GTEST_SKIP() << "only root gives a folder away";
         },
         "another user’s folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir scratch;
        const fs::path dir = scratch / "state";
        const fs::path elsewhere = scratch / "elsewhere";
        fs::create_directories(dir);
        fs::create_directories(elsewhere);
        ::chmod(elsewhere.c_str(), 0755);
        const fs::path recovery = dir / "recovery";
        c.place(recovery, elsewhere);
        if (::testing::Test::IsSkipped())
            return;
        struct stat before {};
        ASSERT_EQ(::lstat(recovery.c_str(), &before), 0);
        test::writeFile(dir / "holds.json", "{not json");
        (void)takeSetAsideNotices();

        const fs::path kept = setAsideUnreadable(dir / "holds.json");
        EXPECT_EQ(kept.parent_path(), recovery);
        EXPECT_EQ(test::readFile(kept), "{not json");
        EXPECT_EQ(fs::symlink_status(recovery).type(), fs::file_type::directory);
        EXPECT_EQ(test::modeOf(recovery), 0700u);
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), {}), 0) << "nothing went through the link";
        EXPECT_EQ(test::modeOf(elsewhere), 0755u);
        // What stood there is kept beside it, the very entry, and the user is told.
        const auto notices = takeSetAsideNotices();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].from, recovery);
        EXPECT_EQ(notices[0].what, c.what);
        EXPECT_EQ(notices[0].belongs, EntryKind::folder);
        EXPECT_EQ(notices[0].to.parent_path(), dir);
        struct stat after {};
        ASSERT_EQ(::lstat(notices[0].to.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        const std::string text = setAsideText(notices[0]);
        EXPECT_NE(text.find("where its folder " + recovery.string() + " goes"), std::string::npos) << text;
        EXPECT_NE(text.find(notices[0].to.string()), std::string::npos) << text;
    }
}

// The stamp the writer returns is the written file's own, and an edit in place that puts the size
// and the modification time back is still told apart: the change time moves with it.
TEST(AtomicWriter, TheWrittenStampIsTheFilesAndNoticesAnEditThatKeepsSizeAndTime) {
    TempDir dir;
    const fs::path file = dir / "holds.json";
    const FileStamp written = writeFileAtomically(file, "{\"a\":1}");
    EXPECT_EQ(fileStamp(file), written);

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // The change time has a clock tick of its own; step past it before the edit.
    const auto ctimeBefore = written.changedNanoseconds + written.changedSeconds * 1'000'000'000LL;
    while (true) {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec * 1'000'000'000LL + now.tv_nsec > ctimeBefore)
            break;
        std::this_thread::yield();
    }
    test::writeFile(file, "{\"a\":2}"); // same size
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto edited = fileStamp(file);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->size, written.size);
    EXPECT_EQ(edited->modifiedSeconds, written.modifiedSeconds);
    EXPECT_EQ(edited->modifiedNanoseconds, written.modifiedNanoseconds);
    EXPECT_NE(edited, written);
}

TEST(AtomicWriter, AFailedWriteNamesItsPath) {
    TempDir dir;
    test::writeFile(dir / "blocked", "a file");
    try {
        writeFileAtomically(dir / "blocked" / "settings.json", "{}");
        ADD_FAILURE() << "a file stands where the folder belongs";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), dir / "blocked");
    }
    fs::create_directory(dir / "settings.json");
    try {
        writeFileAtomically(dir / "settings.json", "{}");
        ADD_FAILURE() << "a folder stands at the path";
    } catch (const FileError& error) {
        EXPECT_EQ(error.errorNumber(), EISDIR);
        EXPECT_EQ(error.path(), dir / "settings.json");
    }
}
