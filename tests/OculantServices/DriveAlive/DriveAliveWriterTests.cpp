/*
 * Exercises DriveAliveWriter::write, which creates a named pulse file in a directory, writes the
 * current uptime into it, syncs it and removes it again. The FileCalls hooks stand in for write
 * and fsync, so the tests can inspect the file mid-write and inject errno failures, short writes
 * and cancellation through a stop_source. Each test checks afterwards that the directory holds
 * nothing. Other tests show that bad names and directories are refused before the folder validator
 * runs, and that a mount-root validator from NativeDriveAlive refuses a directory that merely
 * shares the mount's device.
 */
#include "support/DriveAliveTestSupport.h"
#include "OculantServices/DriveAlive/DriveAliveWriter.h"
#include "OculantServices/DriveAlive/NativeDriveAlive.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The text that checkMountRoot gives when the opened directory is not the root of the claimed
// mount.
const std::string volumeChanged = "The selected volume was removed or changed before the write.";

// A temporary volume root alongside the DriveAliveFolders; entries lists the names directly in the
// root, so an empty set means the writer left nothing behind.
struct Volume : DriveAliveFolders {
    TempDir root;

    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root.path()))
            names.insert(entry.path().filename().string());
        return names;
    }
};

// A validator that accepts every opened directory, so only the writer's own checks decide.
void acceptAnyFolder(int) {}

} // namespace

TEST(DriveAliveWriter, WritesTheUptimeIntoAPrivateFileAndRemovesIt) {
    Volume v;
    const std::string name = NativeDriveAlive::pulseFileName();
    // 57 is the 21 bytes of the prefix plus the 36 characters of a hyphenated UUID.
    ASSERT_EQ(name.size(), 57u);
    EXPECT_TRUE(name.starts_with(".oculant-drive-alive-"));
    // Parsing the tail and printing it again gives the same text, so the UUID is written in the
    // printer's upper case.
    EXPECT_EQ(UUID::parse(name.substr(21))->string(), name.substr(21)); // upper case
    // A second call gives another name, so two pulses don't share a file.
    EXPECT_NE(NativeDriveAlive::pulseFileName(), name);

    struct stat created {};
    struct stat synced {};
    std::string contents;
    DriveAliveWriter::FileCalls calls;
    // Records the file's state just before the bytes go in.
    calls.write = [&](int fd, const void* bytes, std::size_t count) {
        ::fstat(fd, &created);
        return ::write(fd, bytes, count);
    };
    // Reads the file before syncing, so the contents are what the write put there.
    calls.fsync = [&](int fd) {
        ::fstat(fd, &synced);
        contents = readFile(v.root / name);
        return ::fsync(fd);
    };
    // The written uptime must lie between these two readings.
    const double before = SystemClock::shared().uptime();
    DriveAliveWriter::write(v.root.path(), name, acceptAnyFolder, {}, calls);
    const double after = SystemClock::shared().uptime();

    // The file is created with permission bits 0600 and stays empty until the write.
    EXPECT_EQ(created.st_mode & 07777, 0600u);
    EXPECT_EQ(created.st_size, 0);
    // Eight bytes, holding the uptime as a double.
    EXPECT_EQ(synced.st_size, 8);
    ASSERT_EQ(contents.size(), 8u);
    double written = 0;
    // The bytes are copied back into a double exactly as written, so the file holds the value in
    // the machine's own byte order.
    std::memcpy(&written, contents.data(), 8);
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
    // The file is removed after the sync.
    EXPECT_TRUE(v.entries().empty());
}

TEST(DriveAliveWriter, NothingIsLeftAfterAFailureOrCancellation) {
    const std::string eio = DriveAliveError::posix(EIO).errorDescription();
    const std::string noSpace = DriveAliveError::posix(ENOSPC).errorDescription();
    struct Case {
        const char* name;
        // The write hook also receives the stop_source, so it can cancel, and the index of the
        // call, so it can act differently on a retry.
        std::function<ssize_t(int, const void*, std::size_t, std::stop_source&, int call)> write;
        std::function<int(int, std::stop_source&)> fsync;
        std::string failure;
    };
    const auto fine = [](int fd, std::stop_source&) { return ::fsync(fd); };
    const auto realWrite = [](int fd, const void* bytes, std::size_t count, std::stop_source&, int) {
        return ::write(fd, bytes, count);
    };
    // Makes a callable that sets the given errno and returns -1; because it is generic, it fits
    // both the write and the fsync signature.
    const auto fail = [](int error) {
        return [error](auto&&...) {
            errno = error;
            return -1;
        };
    };
    // The expected text is an error description, "cancelled", or "none" for success. A write that
    // returns 0 without setting errno is reported as EIO. In the third case, EINTR on the first
    // call is retried and the 8 bytes then go in as 3, 3 and 2, so the case succeeds. A cancel
    // inside a write fails even though that write went through, and cancellation wins over an
    // interrupted fsync.
    const Case cases[] = {
        {"write fails", fail(ENOSPC), fine, noSpace},
        {"write writes nothing without errno",
         [](int, const void*, std::size_t, std::stop_source&, int) -> ssize_t { return 0; }, fine, eio},
        {"write interrupted, then short writes",
         [](int fd, const void* bytes, std::size_t count, std::stop_source&, int call) -> ssize_t {
             if (call == 0) {
                 errno = EINTR;
                 return -1;
             }
             return ::write(fd, bytes, std::min<std::size_t>(count, 3));
         },
         fine, "none"},
        {"cancelled between writes",
         [](int fd, const void* bytes, std::size_t, std::stop_source& stop, int) -> ssize_t {
             stop.request_stop();
             return ::write(fd, bytes, 4);
         },
         fine, "cancelled"},
        {"fsync fails", realWrite, fail(EIO), eio},
        {"fsync interrupted after cancellation",
         realWrite,
         [](int, std::stop_source& stop) {
             stop.request_stop();
             errno = EINTR;
             return -1;
         },
         "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Volume v;
        std::stop_source stop;
        int writes = 0;
        std::set<std::string> seen;
        DriveAliveWriter::FileCalls calls;
        // Takes a snapshot of the directory on every write call, before the case's own write runs.
        calls.write = [&](int fd, const void* bytes, std::size_t count) {
            seen = v.entries();
            return c.write(fd, bytes, count, stop, writes++);
        };
        calls.fsync = [&](int fd) { return c.fsync(fd, stop); };
        EXPECT_EQ(failureOf([&] {
                      DriveAliveWriter::write(v.root.path(), NativeDriveAlive::pulseFileName(),
                                              acceptAnyFolder, stop.get_token(), calls);
                  }),
                  c.failure);
        // Exactly one entry existed during writing and none after, however the write ended.
        EXPECT_EQ(seen.size(), 1u); // the file existed while it was written
        EXPECT_TRUE(v.entries().empty());
    }
}

TEST(DriveAliveWriter, RefusesBadLocationsBeforeOpeningAnything) {
    Volume v;
    const std::string prefix = ".oculant-drive-alive-";
    const std::filesystem::path linked = v.state / "linked";
    // A symbolic link inside the state folder that points at the volume root.
    std::filesystem::create_directory_symlink(v.root.path(), linked);
    writeFile(v.state / "plain", "x");
    struct Case {
        const char* name;
        std::filesystem::path directory;
        std::string file;
        std::string failure;
    };
    // The name must start with the prefix, hold no slash or zero byte and be at most 255 bytes.
    // The directory must be absolute and a real directory; reaching it through a symbolic link
    // fails with ENOTDIR, as a plain file does.
    const Case cases[] = {
        {"another prefix", v.root.path(), ".oculant-other-1", "Invalid Drive Alive file location."},
        {"a slash", v.root.path(), prefix + "a/b", "Invalid Drive Alive file location."},
        {"256 bytes", v.root.path(), prefix + std::string(256 - prefix.size(), 'x'),
         "Invalid Drive Alive file location."},
        {"a zero byte", v.root.path(), prefix + std::string("a\0b", 3), "Invalid Drive Alive file location."},
        {"a relative directory", "relative", prefix + "1", "Invalid Drive Alive file location."},
        {"a symbolic link to the directory", linked, prefix + "1", DriveAliveError::posix(ENOTDIR).errorDescription()},
        {"not a directory", v.state / "plain", prefix + "1", DriveAliveError::posix(ENOTDIR).errorDescription()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool validated = false;
        // validated stays false: each refusal comes before the directory is handed to the
        // validator.
        EXPECT_EQ(failureOf([&] { DriveAliveWriter::write(c.directory, c.file, [&](int) { validated = true; }); }),
                  c.failure);
        EXPECT_FALSE(validated);
        EXPECT_TRUE(v.entries().empty());
    }

    // 255 bytes is still a name.
    DriveAliveWriter::write(v.root.path(), prefix + std::string(255 - prefix.size(), 'x'), acceptAnyFolder);

    // An entry of that name already there is never opened, written or removed.
    const std::string taken = prefix + "taken";
    writeFile(v.root / taken, "mine");
    // The file is created exclusively, so an existing entry of that name fails with EEXIST and
    // keeps its contents.
    EXPECT_EQ(failureOf([&] { DriveAliveWriter::write(v.root.path(), taken, acceptAnyFolder); }),
              DriveAliveError::posix(EEXIST).errorDescription());
    EXPECT_EQ(readFile(v.root / taken), "mine");
}

TEST(DriveAliveWriter, ADirectoryThatIsNotTheMatchedMountRootIsRefused) {
    Volume v;
    // The temporary directory is not a mount root, so whichever mount holds it, it is not that
    // mount's root directory; claiming it is the root of any listed mount (the root file system's
    // where there is one: a chroot lists the host's mounts only) is refused.
    const auto drives = NativeDriveAlive::mounted();
    // With no listed drive there is nothing to claim.
    if (drives.empty())
        GTEST_SKIP() << "this system lists no drive (a container whose root is an overlay, without bind mounts)";
    const auto root = std::find_if(drives.begin(), drives.end(), [](const MountedDrive& d) { return d.volume.path == "/"; });
    // The root mount if it is listed, otherwise the first drive.
    MountedDrive claimed = root != drives.end() ? *root : drives.front();
    struct stat info {};
    ASSERT_EQ(::stat(v.root.path().c_str(), &info), 0);
    // With the device number made to match, only the mount-root check can tell the directory
    // apart.
    claimed.device = info.st_dev; // even with the device number of the temporary directory

    // checkMountRoot runs as the validator on the opened directory and refuses it, and the writer
    // then leaves nothing behind.
    EXPECT_EQ(failureOf([&] {
                  DriveAliveWriter::write(v.root.path(), NativeDriveAlive::pulseFileName(),
                                          [&](int fd) { NativeDriveAlive::checkMountRoot(fd, claimed); });
              }),
              volumeChanged);
    EXPECT_TRUE(v.entries().empty());
}
