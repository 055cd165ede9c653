/*
 * Tests NativeDownloadScanner::read against real temporary folders. Folder mode records top-level
 * items with a partial-download extension, matched case-insensitively, plus everything inside a
 * partial item that is a directory; file mode records the target and, for a package, what it
 * holds. Entries carry size, inode and device, so rereading an unchanged folder gives an equal
 * snapshot. The scanner refuses wrong kinds of target, symbolic links, special files and folders
 * over the entry limit, and it throws on a stop request.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantServices/Downloads/NativeDownloadScanner.h"
#include "OculantPlatform/Foundation/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using Mode = DownloadTarget::Mode;

// Creates count empty files named entry-0, entry-1, and so on with the given extension; the ASSERT
// stops only this helper.
void touchMany(const std::filesystem::path& folder, std::size_t count, const std::string& extension) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto path = folder / ("entry-" + std::to_string(i) + extension);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

// Keeps only the recorded paths, so tests can compare which entries were seen without their
// states.
std::set<std::string> paths(const DownloadSnapshot& snapshot) {
    std::set<std::string> result;
    for (const auto& [path, state] : snapshot.files)
        result.insert(path);
    return result;
}

// The scan's refusal text, or "" when it succeeded.
std::string refusal(const DownloadTarget& target) {
    try {
        NativeDownloadScanner::read(target, NativeDownloadScanner::defaultMaximumEntries);
        return "";
    } catch (const std::exception& error) {
        // Catches any std::exception, so InputError and FileError texts both come back as strings.
        return error.what();
    }
}

} // namespace

TEST(NativeDownloadScanner, RecordsPartialItemsAndEverythingInsidePackages) {
    TempDir folder;
    // Recorded: .crdownload, the uppercase .PART, and the app.download package with its contents.
    // Not recorded: done.zip, the hidden name ".part" with no extension, and plain/inner.partial
    // below the top level.
    writeFile(folder / "film.crdownload", "12345");
    writeFile(folder / "SONG.PART", "1");
    writeFile(folder / "done.zip", "finished");
    writeFile(folder / ".part", "a hidden name, no extension");
    writeFile(folder / "app.download/Contents/data.bin", "abc");
    std::filesystem::create_directory(folder / "plain");
    writeFile(folder / "plain/inner.partial", "not at the top: not looked at");

    const auto root = folder.path().string();
    const DownloadSnapshot snapshot = NativeDownloadScanner::read({folder.path(), Mode::folder}, 10000);
    EXPECT_EQ(paths(snapshot), (std::set<std::string>{root + "/SONG.PART", root + "/app.download",
                                                      root + "/app.download/Contents",
                                                      root + "/app.download/Contents/data.bin",
                                                      root + "/film.crdownload"}));
    const auto& film = snapshot.files.at(root + "/film.crdownload");
    struct stat status {};
    ASSERT_EQ(::stat((folder / "film.crdownload").c_str(), &status), 0);
    EXPECT_EQ(film.size, 5u);
    EXPECT_EQ(film.inode, static_cast<std::uint64_t>(status.st_ino));
    EXPECT_EQ(film.device, static_cast<std::uint64_t>(status.st_dev));
    // A directory entry is recorded with size 0.
    EXPECT_EQ(snapshot.files.at(root + "/app.download").size, 0u);

    // An unchanged folder gives an equal snapshot; a write gives another.
    EXPECT_EQ(NativeDownloadScanner::read({folder.path(), Mode::folder}, 10000), snapshot);
    writeFile(folder / "film.crdownload", "123456");
    // One more byte changes the recorded size, so the snapshots differ.
    EXPECT_NE(NativeDownloadScanner::read({folder.path(), Mode::folder}, 10000), snapshot);

    // File mode: the file itself, or a package with what it holds.
    EXPECT_EQ(paths(NativeDownloadScanner::read({folder / "done.zip", Mode::file}, 10000)),
              (std::set<std::string>{root + "/done.zip"}));
    // Three entries: app.download, Contents and Contents/data.bin.
    EXPECT_EQ(paths(NativeDownloadScanner::read({folder / "app.download", Mode::file}, 10000)).size(), 3u);
}

TEST(NativeDownloadScanner, RefusesWhatItCannotWatch) {
    TempDir folder;
    writeFile(folder / "file.txt", "x");
    std::filesystem::create_directory(folder / "folder");
    std::filesystem::create_symlink(folder / "file.txt", folder / "link.txt");
    TempDir linked;
    writeFile(linked / "real.txt", "x");
    std::filesystem::create_symlink(linked / "real.txt", linked / "movie.crdownload");
    TempDir fifo;
    ASSERT_EQ(::mkfifo((fifo / "stream.part").c_str(), 0600), 0);

    const std::string linkOrSpecial = "Choose a regular file or download folder, without symbolic links.";
    const std::string notAFile = "Choose a file or a browser's partial download package.";
    // Folder mode on a file means the folder is unavailable. File mode on a plain folder or a
    // symlink gets notAFile. A folder holding a symlinked partial item, or a FIFO named
    // stream.part, gets linkOrSpecial.
    const std::pair<DownloadTarget, std::string> cases[] = {
        {{folder / "file.txt", Mode::folder}, "The selected download folder is unavailable."},
        {{folder / "folder", Mode::file}, notAFile},
        {{folder / "link.txt", Mode::file}, notAFile},
        {{linked.path(), Mode::folder}, linkOrSpecial},
        {{fifo.path(), Mode::folder}, linkOrSpecial},
    };
    for (const auto& [target, text] : cases)
        EXPECT_EQ(refusal(target), text) << target.url;

    // A missing target is the file system's own failure, recognised as a missing file.
    try {
        NativeDownloadScanner::read({folder / "gone.part", Mode::file}, 10000);
        ADD_FAILURE() << "scanned a missing file";
    } catch (const FileError&) {
        EXPECT_TRUE(NativeDownloadScanner::isMissing(std::current_exception()));
    }
    // isMissing is false for an input refusal, so only missing files take the missing path.
    EXPECT_FALSE(NativeDownloadScanner::isMissing(std::make_exception_ptr(InputError("x"))));
}

TEST(NativeDownloadScanner, LooksAtNoMoreThanTenThousandEntries) {
    const std::string tooMany = "This folder has too many entries. Choose an individual download instead.";
    struct Case {
        std::size_t plain;
        std::size_t partial;
        bool refused;
    };
    // Each inspected partial item costs one more entry.
    for (const Case c : {Case{10000, 0, false}, Case{10001, 0, true}, Case{9998, 1, false}, Case{9999, 1, true}}) {
        TempDir folder;
        touchMany(folder.path(), c.plain, ".txt");
        touchMany(folder.path(), c.partial, ".part");
        EXPECT_EQ(refusal({folder.path(), Mode::folder}), c.refused ? tooMany : "") << c.plain << "+" << c.partial;
    }
}

TEST(NativeDownloadScanner, WalksDeeplyNestedPackagesAndStopsWhenAsked) {
    TempDir folder;
    // Deeper than any sensible recursion would like, within the path length limit.
    std::filesystem::path deepest = folder / "bundle.crdownload";
    std::filesystem::create_directory(deepest);
    const int depth = 500;
    for (int i = 0; i < depth; ++i) {
        deepest /= "d";
        ASSERT_EQ(::mkdir(deepest.c_str(), 0700), 0) << i;
    }
    writeFile(deepest / "x", "x");
    const DownloadSnapshot snapshot = NativeDownloadScanner::read({folder.path(), Mode::folder}, 10000);
    // depth + 2 entries: the package, its 500 nested directories and the file x, i.e. 1 + 500 + 1.
    EXPECT_EQ(snapshot.files.size(), static_cast<std::size_t>(depth + 2));
    EXPECT_TRUE(snapshot.files.contains(deepest.string() + "/x"));

    std::stop_source stop;
    // The stop is requested before read starts, so read throws CancellationError instead of
    // returning a snapshot.
    stop.request_stop();
    EXPECT_THROW(NativeDownloadScanner::read({folder.path(), Mode::folder}, 10000, stop.get_token()),
                 CancellationError);
}
