/*
 * Tests SecurityScopedBookmarks against a scripted file-operations fake and
 * LiveBookmarkFileOperations against a real temporary folder. Resolving stored bytes resolves the
 * bookmark, starts access, checks the item and, when the bookmark is stale, makes new bytes with
 * the options the bookmarks value holds; a failing step must stop any access already started and
 * surface either a BookmarkError or the platform's own exception. The returned access object stops
 * access exactly once however it is ended, and the live operations refuse damaged bookmark bytes
 * with one fixed text before touching any file.
 */
#include "OculantServices/Bookmarks/BookmarkError.h"
#include "OculantServices/Bookmarks/LiveBookmarkFileOperations.h"
#include "OculantServices/Bookmarks/SecurityScopedBookmarks.h"
#include "OculantPlatform/Foundation/Files.h"
#include "support/FakeBookmarkFileOperations.h"
#include "support/TempDir.h"
#include "support/Texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using namespace oculant;
using namespace oculant::test;

namespace {

// Passed as the stored bookmark in every scripted case; what differs between cases is only how
// each scripts the fake.
const BookmarkData storedBytes{'o', 'l', 'd'};


// A missing-kind FileError, the kind that resolution turns into
// BookmarkError::Code::missingTarget; the other resolve failure in the table passes through with
// its own text.
std::exception_ptr missingFile() {
    return std::make_exception_ptr(FileError(FileError::Kind::missing, ENOENT, "Read: No such file or directory"));
}

} // namespace

// `started` and `stopped` count the fake's start and stop access calls: a failure before access
// starts (resolve failing, access refused) stops nothing, while each later failure stops the one
// access it began.
TEST(SecurityScopedBookmarks, ResolutionStartsAccessAndStopsItOnEveryFailingPath) {
    struct Case {
        const char* name;
        std::function<void(FakeBookmarkFileOperations&)> script;
        std::optional<BookmarkError::Code> error; // else: the platform's failure passes through
        const char* platformText;
        int started;
        int stopped;
    };
    const Case cases[] = {
        {"item deleted", [](auto& ops) { ops.resolveFailure = missingFile(); }, BookmarkError::Code::missingTarget,
         nullptr, 0, 0},
        {"other resolve failure",
         [](auto& ops) { ops.resolveFailure = std::make_exception_ptr(std::runtime_error("Bookmark is corrupt.")); },
         std::nullopt, "Bookmark is corrupt.", 0, 0},
        {"access refused", [](auto& ops) { ops.accessGranted = false; }, BookmarkError::Code::accessDenied, nullptr, 0,
         0},
        {"gone at the resolved path", [](auto& ops) { ops.exists = false; }, BookmarkError::Code::missingTarget,
         nullptr, 1, 1},
        {"stale and cannot be made anew",
         [](auto& ops) {
             ops.resolved.stale = true;
             ops.makeFailure = std::make_exception_ptr(std::runtime_error("Volume is read-only."));
         },
         std::nullopt, "Volume is read-only.", 1, 1},
    };
    // A fresh fake per case, so counts never carry over.
    for (const auto& c : cases) {
        auto ops = std::make_shared<FakeBookmarkFileOperations>();
        c.script(*ops);
        const SecurityScopedBookmarks bookmarks{ops, {0x1800}};
        try {
            bookmarks.access(storedBytes);
            ADD_FAILURE() << c.name << ": resolved";
        } catch (const BookmarkError& error) {
            ASSERT_TRUE(c.error) << c.name;
            EXPECT_EQ(error.code(), *c.error) << c.name;
        } catch (const std::exception& error) {
            EXPECT_FALSE(c.error) << c.name;
            EXPECT_STREQ(error.what(), c.platformText) << c.name;
        }
        EXPECT_EQ(ops->started(), c.started) << c.name;
        EXPECT_EQ(ops->stopped(), c.stopped) << c.name;
    }
    // The two error codes carry fixed user-facing sentences.
    EXPECT_STREQ(BookmarkError(BookmarkError::Code::missingTarget).what(),
                 "The chosen file or folder is gone. Choose it again.");
    EXPECT_STREQ(BookmarkError(BookmarkError::Code::accessDenied).what(),
                 "Oculant no longer has access to the chosen file or folder. Choose it again.");
}

// For each preset, a stale resolution remakes the bookmark once with that preset's raw option
// value and returns the new bytes as `refreshed`; access is still started because `access` is held
// when the counts are read.
TEST(SecurityScopedBookmarks, AStaleBookmarkIsMadeAnewWithTheValuesOwnOptions) {
    for (const auto& [bookmarks, raw] :
         {std::pair{SecurityScopedBookmarks::live(), 0x1800u}, std::pair{SecurityScopedBookmarks::liveReadWrite(), 0x800u}}) {
        auto ops = std::make_shared<FakeBookmarkFileOperations>();
        ops->resolved.stale = true;
        const SecurityScopedBookmarks scripted{ops, bookmarks.options};
        auto [resolution, access] = scripted.access(storedBytes);
        EXPECT_EQ(resolution.url, ops->resolved.url);
        EXPECT_EQ(resolution.refreshed, ops->madeBytes);
        ASSERT_EQ(ops->madeWith.size(), 1u);
        EXPECT_EQ(ops->madeWith[0].rawValue, raw);
        EXPECT_EQ(ops->started(), 1);
        EXPECT_EQ(ops->stopped(), 0);
    }
    // A bookmark that is not stale gives no refreshed bytes and no remake call.
    auto ops = std::make_shared<FakeBookmarkFileOperations>();
    const auto resolution = SecurityScopedBookmarks{ops, {0x1800}}.resolveHoldingAccess(storedBytes);
    EXPECT_FALSE(resolution.refreshed);
    EXPECT_TRUE(ops->madeWith.empty());
}

TEST(SecurityScopedBookmarks, TheAccessEndsExactlyOnce) {
    {
        auto ops = std::make_shared<FakeBookmarkFileOperations>();
        auto [resolution, access] = SecurityScopedBookmarks{ops, {0x1800}}.access(storedBytes);
        access->end();
        access->end();
        // Resetting after two explicit ends does not stop again: the count stays at 1.
        access.reset();
        EXPECT_EQ(ops->stopped(), 1);
    }
    {
        auto ops = std::make_shared<FakeBookmarkFileOperations>();
        auto [resolution, access] = SecurityScopedBookmarks{ops, {0x1800}}.access(storedBytes);
        // Dropping the holder without an end stops the access by itself.
        access.reset();
        EXPECT_EQ(ops->stopped(), 1);
    }
    {
        // Ended from several threads at once.
        auto ops = std::make_shared<FakeBookmarkFileOperations>();
        auto [resolution, access] = SecurityScopedBookmarks{ops, {0x1800}}.access(storedBytes);
        std::vector<std::jthread> threads;
        // Each thread captures its own copy of the holder and calls end on the shared access.
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([access = access] { access->end(); });
        // Clearing the jthreads joins them all, so the count is read only after every end call has
        // returned.
        threads.clear();
        EXPECT_EQ(ops->stopped(), 1);
    }
}

TEST(LiveBookmarkFileOperations, AnItemReplacedUnderItsPathGivesRefreshedBytes) {
    TempDir folder;
    const auto file = folder / "report.pdf";
    writeFile(file, "first");
    LiveBookmarkFileOperations live;
    // Made with the same raw value the live() preset uses, so `bookmarks` below resolves it under
    // matching options.
    const BookmarkData made = live.makeBookmark({file, true}, {0x1800});

    auto bookmarks = SecurityScopedBookmarks::live();
    {
        // The inner scope ends this access before the file is replaced.
        auto [resolution, access] = bookmarks.access(made);
        EXPECT_EQ(resolution.url, (BookmarkURL{file, true}));
        EXPECT_FALSE(resolution.refreshed);
    }

    // A new file under the same name: another inode.
    writeFile(folder / "report.new", "second");
    // The path still resolves, but the item there is a different file from the one `made`
    // recorded, so the bookmark is reported stale and remade.
    std::filesystem::rename(folder / "report.new", file);
    auto [resolution, access] = bookmarks.access(made);
    ASSERT_TRUE(resolution.refreshed);
    EXPECT_NE(*resolution.refreshed, made);
    EXPECT_FALSE(live.resolveBookmark(*resolution.refreshed).stale);
    // Only the refreshed bytes match the new file; the original ones stay stale.
    EXPECT_TRUE(live.resolveBookmark(made).stale);

    // Read-write bookmarks keep their scope.
    const BookmarkData readWrite = live.makeBookmark({folder.path(), false}, {0x800});
    EXPECT_EQ(live.resolveBookmark(readWrite).url, (BookmarkURL{folder.path(), false}));

    // With nothing at the path, access fails as missingTarget rather than as a raw FileError.
    std::filesystem::remove(file);
    try {
        bookmarks.access(made);
        ADD_FAILURE() << "resolved a deleted item";
    } catch (const BookmarkError& error) {
        EXPECT_EQ(error.code(), BookmarkError::Code::missingTarget);
    }
}

TEST(LiveBookmarkFileOperations, DamagedBytesAreRefusedBeforeAnyFileIsTouched) {
    TempDir folder;
    writeFile(folder / "item", "x");
    // Each path names an existing item once normalised: only refusing before the file call
    // tells them apart from a good bookmark.
    const std::string base = folder.path().string();
    // Builds the JSON form the live operations accept: a path, a device, an inode and a scope.
    const auto withPath = [](const std::string& path) {
        return R"({"path":")" + path + R"(","device":1,"inode":2,"scope":"readOnly"})";
    };
    // Each entry breaks one rule: empty or non-JSON bytes, a non-object, a relative or
    // non-normalised path, an embedded NUL, an over-long path, a missing or extra key, a negative
    // or fractional number, an unknown scope, a non-string path, or more than maximumBytes bytes.
    const std::string inputs[] = {
        "",
        "not json",
        "[]",
        withPath("item"),
        withPath(base + "/./item"),
        withPath(base + "/../" + folder.path().filename().string() + "/item"),
        withPath(base + "//item"),
        withPath(base + "/"),
        withPath(base + "/item\\u0000.txt"),
        withPath("/" + std::string(4096, 'a')),
        R"({"path":")" + base + R"(/item","device":1,"inode":2})",
        R"({"path":")" + base + R"(/item","device":1,"inode":2,"scope":"readOnly","extra":0})",
        R"({"path":")" + base + R"(/item","device":-1,"inode":2,"scope":"readOnly"})",
        R"({"path":")" + base + R"(/item","device":1,"inode":2.5,"scope":"readOnly"})",
        R"({"path":")" + base + R"(/item","device":1,"inode":2,"scope":"all"})",
        R"({"path":7,"device":1,"inode":2,"scope":"readOnly"})",
        std::string(LiveBookmarkFileOperations::maximumBytes + 1, ' '),
    };
    LiveBookmarkFileOperations live;
    // The well-formed bookmark for the same item resolves, so each refusal below comes from the
    // one thing its input changes.
    EXPECT_NO_THROW(live.resolveBookmark(bytes(withPath(base + "/item"))));
    for (const auto& input : inputs) {
        try {
            live.resolveBookmark(bytes(input));
            ADD_FAILURE() << "accepted: " << input.substr(0, 120);
        } catch (const FileError& error) {
            EXPECT_EQ(error.what(), LiveBookmarkFileOperations::damagedText) << input.substr(0, 120);
            // The kind is never missing, so damaged bytes cannot be taken for a deleted item and
            // reported as missingTarget.
            EXPECT_NE(error.kind(), FileError::Kind::missing);
        }
    }
    // The other entry points refuse a path with dot segments or a relative path as well, even
    // though each names an existing item.
    EXPECT_THROW(live.makeBookmark({base + "/../item", true}, {0x1800}), FileError);
    EXPECT_FALSE(live.startAccessing({"relative/item", true}));
    EXPECT_FALSE(live.itemExists(base + "/./item"));
}
