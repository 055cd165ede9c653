#pragma once

#include "OculantServices/DriveAlive/DriveAliveVolume.h"
#include "OculantPlatform/Foundation/MountInfo.h"
#include "OculantPlatform/Foundation/UserEnvironment.h"
#include "OculantServices/DriveAlive/MountedDrive.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace oculant::NativeDriveAlive {

// What statfs and stat say of a mounted file system's root.
struct FileSystemFacts {
    std::int32_t device0 = 0; // f_fsid
    std::int32_t device1 = 0;
    bool readOnly = false;    // ST_RDONLY
    std::uint64_t device = 0; // st_dev of the root directory
};

// Where discovery looks; the defaults are the running system's, tests point them at fixtures.
struct Sources {
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    // Holds by-uuid/ and by-label/, whose links name block devices.
    std::filesystem::path diskLinks = "/dev/disk";
    // The device number (st_rdev) of the block device a link leads to; nothing when it leads to
    // none. Default: stat.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path& link)> blockDevice;
    // The facts of the file system mounted at a mount point; nothing when they cannot be read.
    // Default: statfs and stat.
    std::function<std::optional<FileSystemFacts>(const std::string& mountPoint)> fileSystem;
    // The user's environment, whose locale orders the names (none: the root order).
    UserEnvironment user = {};
};

// Whether a mount is what a user calls a drive: a file system on a block device, a network share,
// or another file system the user mounted (FUSE, ZFS) outside /dev, /proc, /sys and /run; never
// a pseudo or memory file system (proc, sysfs, cgroup, devpts, tmpfs, overlay, ...).
bool isDrive(const MountInfo::Entry& entry);

// The mounted drives (isDrive), each mount point listed once (the mount on top, which hides
// whatever is mounted beneath it, drive or not), sorted by name as a file browser lists them in
// the locale of `sources.user` (stable). Identity "uuid:<UUID>" when /dev/disk/by-uuid names the
// volume's device, else "mount:<type>:<source>"; name from /dev/disk/by-label, else the mount
// point's last component ("/" for the root). Blocking: run it away from the main thread. Throws
// DriveAliveError when the mount table cannot be read or holds no or more than 4,096 entries.
std::vector<MountedDrive> mounted(const Sources& sources = {});

// One pulse on the mounted volume whose identity is `volume.id`, at its current mount path.
// Blocking, on the calling thread; `stop` is checked before discovery and throughout the
// write. Throws DriveAliveError or CancellationError.
void pulse(const DriveAliveVolume& volume, std::stop_token stop = {}, const Sources& sources = {});

// A new pulse file name: ".oculant-drive-alive-" and a fresh upper-case UUID, 57 bytes.
std::string pulseFileName();

// The check a pulse makes on the directory it opened before it creates anything: still the
// root of the mount `drive` was found as (statx: a mount root with its mount id and device
// number), the same file system (statfs f_fsid), not read-only. Throws DriveAliveError.
void checkMountRoot(int directoryFD, const MountedDrive& drive);

} // namespace oculant::NativeDriveAlive
