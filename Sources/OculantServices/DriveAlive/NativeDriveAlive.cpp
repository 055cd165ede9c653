#include "OculantServices/DriveAlive/NativeDriveAlive.h"

#include "OculantCore/ClosedLid/Power/CancellationError.h"
#include "OculantServices/DriveAlive/DriveAliveError.h"
#include "OculantServices/DriveAlive/DriveAliveWriter.h"
#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/MountInfo.h"
#include "OculantPlatform/Foundation/NameCollator.h"
#include "OculantPlatform/Foundation/UTF8.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace oculant::NativeDriveAlive {
namespace {

constexpr std::size_t maximumMounts = 4096;

// File systems that are no drive: the kernel's interfaces, memory (tmpfs and ramfs, which keep
// nothing on a device), and overlays of other folders (containers' layers); autofs is left out
// too, since asking it anything mounts what it stands for.
const std::set<std::string, std::less<>>& pseudoFileSystems() {
    static const std::set<std::string, std::less<>> types = {
        "autofs",   "binfmt_misc", "bpf",       "cgroup",     "cgroup2",   "configfs", "debugfs",
        "devpts",   "devtmpfs",    "efivarfs",  "fusectl",    "hugetlbfs", "mqueue",   "nsfs",
        "overlay",  "proc",        "pstore",    "ramfs",      "rpc_pipefs", "securityfs", "selinuxfs",
        "sysfs",    "tmpfs",       "tracefs",
    };
    return types;
}

// File systems served over the network.
const std::set<std::string, std::less<>>& networkFileSystems() {
    static const std::set<std::string, std::less<>> types = {
        "9p", "afs", "ceph", "cifs", "davfs", "glusterfs", "lustre", "ncpfs", "nfs", "nfs4", "smb3", "smbfs",
    };
    return types;
}

// The system's own trees: what is mounted there, other than a drive or a network share, belongs
// to the system or the session (portals, per-user runtime folders), not to the user's drives.
bool underSystemTree(std::string_view mountPoint) {
    for (const std::string_view tree : {"/dev", "/proc", "/sys", "/run"})
        if (mountPoint == tree || (mountPoint.starts_with(tree) && mountPoint.substr(tree.size()).starts_with('/')))
            return true;
    return false;
}

// udev writes unusual bytes of a label in its links' names as "\xHH".
std::string decodeLinkName(std::string_view name) {
    std::string decoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.substr(i, 2) == "\\x") {
            if (const auto byte = Hex::parseByte(name.substr(i + 2))) {
                decoded.push_back(static_cast<char>(*byte));
                i += 3;
                continue;
            }
        }
        decoded.push_back(name[i]);
    }
    return decoded;
}

// Device number to the name of its link in one /dev/disk folder; the first name (by bytes)
// wins when several links lead to one device.
std::map<std::uint64_t, std::string> linksByDevice(const Sources& sources, const char* folder) {
    std::vector<std::filesystem::path> links;
    std::error_code error;
    for (std::filesystem::directory_iterator it(sources.diskLinks / folder, error), end; !error && it != end;
         it.increment(error))
        links.push_back(it->path());
    std::sort(links.begin(), links.end());
    std::map<std::uint64_t, std::string> names;
    for (const auto& link : links)
        if (const auto device = sources.blockDevice(link))
            names.emplace(*device, link.filename().string());
    return names;
}

std::optional<std::uint64_t> statBlockDevice(const std::filesystem::path& link) {
    struct stat info {};
    if (::stat(link.c_str(), &info) != 0 || !S_ISBLK(info.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_rdev);
}

std::optional<FileSystemFacts> statFileSystem(const std::string& mountPoint) {
    struct statfs fileSystem {};
    struct stat root {};
    if (::statfs(mountPoint.c_str(), &fileSystem) != 0 || ::stat(mountPoint.c_str(), &root) != 0)
        return std::nullopt;
    return FileSystemFacts{fileSystem.f_fsid.__val[0], fileSystem.f_fsid.__val[1],
                           (fileSystem.f_flags & ST_RDONLY) != 0, static_cast<std::uint64_t>(root.st_dev)};
}

bool hasOption(std::string_view options, std::string_view option) {
    while (!options.empty()) {
        const std::size_t comma = options.find(',');
        if (options.substr(0, comma) == option)
            return true;
        if (comma == std::string_view::npos)
            break;
        options.remove_prefix(comma + 1);
    }
    return false;
}

std::string displayName(const std::string& mountPoint) {
    if (mountPoint == "/")
        return "/";
    return std::filesystem::path(mountPoint).filename().string();
}

} // namespace

bool isDrive(const MountInfo::Entry& entry) {
    // 1. Pseudo and memory file systems never.
    if (pseudoFileSystems().contains(entry.fsType))
        return false;
    // 2. A file system on a block device, wherever it is mounted (removable drives mount under
    //    /run/media). Btrfs reports a device number of its own, but names its device.
    if (entry.major != 0 || entry.source.starts_with("/dev/"))
        return true;
    // 3. A network share, wherever it is mounted.
    if (networkFileSystems().contains(entry.fsType))
        return true;
    // 4. Anything else the user mounted (FUSE, ZFS datasets), outside the system's trees.
    return !underSystemTree(entry.mountPoint);
}

std::vector<MountedDrive> mounted(const Sources& given) {
    Sources sources = given;
    if (!sources.blockDevice)
        sources.blockDevice = statBlockDevice;
    if (!sources.fileSystem)
        sources.fileSystem = statFileSystem;

    const auto entries = MountInfo::read(sources.mountInfo);
    if (!entries)
        throw DriveAliveError(DriveAliveError::mountedVolumesUnavailable);
    if (entries->empty() || entries->size() > maximumMounts)
        throw DriveAliveError(DriveAliveError::mountTableUnreadable);

    // A mount point mounted over lists only the mount on top, the last in the table.
    std::map<std::string, std::size_t, std::less<>> topmost;
    for (std::size_t i = 0; i < entries->size(); ++i)
        topmost[(*entries)[i].mountPoint] = i;

    const auto uuids = linksByDevice(sources, "by-uuid");
    const auto labels = linksByDevice(sources, "by-label");

    std::vector<MountedDrive> drives;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const MountInfo::Entry& entry = (*entries)[i];
        if (topmost[entry.mountPoint] != i || !isDrive(entry))
            continue;
        const auto facts = sources.fileSystem(entry.mountPoint);
        if (!facts)
            continue;

        const std::uint64_t blockDevice = makedev(entry.major, entry.minor);
        MountedDrive drive;
        if (const auto uuid = uuids.find(blockDevice); uuid != uuids.end())
            drive.volume.id = "uuid:" + UTF8::replacingInvalid(uuid->second);
        else
            drive.volume.id = "mount:" + UTF8::replacingInvalid(entry.fsType) + ":" + UTF8::replacingInvalid(entry.source);
        const std::string path = UTF8::replacingInvalid(entry.mountPoint);
        const auto label = labels.find(blockDevice);
        drive.volume.name = UTF8::replacingInvalid(label != labels.end() ? decodeLinkName(label->second)
                                                                         : displayName(entry.mountPoint));
        drive.volume.path = path;
        drive.volume.mode = DriveAliveMode::inherit;
        if (!drive.volume.isValid())
            continue;
        drive.readOnly = entry.readOnly || hasOption(entry.superOptions, "ro") || facts->readOnly;
        drive.device0 = facts->device0;
        drive.device1 = facts->device1;
        drive.mountID = entry.mountID;
        drive.device = facts->device;
        drives.push_back(std::move(drive));
    }

    const NameCollator collator(sources.user);
    std::stable_sort(drives.begin(), drives.end(), [&](const MountedDrive& a, const MountedDrive& b) {
        return collator.less(a.volume.name, b.volume.name);
    });
    return drives;
}

std::string pulseFileName() {
    return std::string(DriveAliveWriter::filePrefix) + UUID::random().string();
}

void checkMountRoot(int directoryFD, const MountedDrive& drive) {
    struct statfs fileSystem {};
    if (::fstatfs(directoryFD, &fileSystem) != 0)
        throw DriveAliveError::posix(errno);
    struct statx root {};
    if (::statx(directoryFD, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &root) != 0)
        throw DriveAliveError::posix(errno);

    // A kernel that cannot say whether this is a mount root, or which mount, proves nothing.
    const bool mountRoot = (root.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                           (root.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    const bool sameMount = (root.stx_mask & STATX_MNT_ID) != 0 &&
                           root.stx_mnt_id == static_cast<std::uint64_t>(drive.mountID);
    const bool sameDevice = makedev(root.stx_dev_major, root.stx_dev_minor) == drive.device;
    const bool sameFileSystem =
        fileSystem.f_fsid.__val[0] == drive.device0 && fileSystem.f_fsid.__val[1] == drive.device1;
    if (!mountRoot || !sameMount || !sameDevice || !sameFileSystem)
        throw DriveAliveError(DriveAliveError::volumeChanged);
    if ((fileSystem.f_flags & ST_RDONLY) != 0)
        throw DriveAliveError(DriveAliveError::readOnlyVolume);
}

void pulse(const DriveAliveVolume& volume, std::stop_token stop, const Sources& sources) {
    if (stop.stop_requested())
        throw CancellationError();

    std::vector<MountedDrive> matches;
    for (auto& drive : mounted(sources))
        if (drive.volume.id == volume.id)
            matches.push_back(std::move(drive));
    if (matches.size() != 1)
        throw DriveAliveError(DriveAliveError::notMountedOrAmbiguous);
    const MountedDrive& drive = matches.front();
    if (drive.readOnly)
        throw DriveAliveError(DriveAliveError::readOnlyVolume);

    DriveAliveWriter::write(
        drive.volume.path, pulseFileName(),
        [&](int directoryFD) {
            checkMountRoot(directoryFD, drive);
            if (stop.stop_requested())
                throw CancellationError();
        },
        stop);
}

} // namespace oculant::NativeDriveAlive
