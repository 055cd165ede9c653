/*
 * Tests NativeDriveAlive's discovery of drives, its choice of which mounts count as drives, its
 * pulse checks and its handling of the mount table. The Machine fixture supplies every outside
 * source through NativeDriveAlive::Sources: a mountinfo file from the fixtures folder, a temporary
 * tree of uuid and label links, a block-device lookup keyed on each link's target, and a fake
 * file-system query whose answers derive from the mount point. Two tests instead run against the
 * real machine and skip when it lists no usable mount.
 */
#include "support/DriveAliveTestSupport.h"
#include "OculantServices/DriveAlive/NativeDriveAlive.h"
#include "OculantPlatform/Foundation/FileDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/sysmacros.h>

using namespace oculant;
using namespace oculant::test;

namespace {

const std::string notMounted = "This volume isn't mounted, or its identity is ambiguous.";
const std::string readOnly = "This volume is read-only.";
// The uuid identity of sdb1, which the fixture mounts twice, so this one id matches two mounts.
const std::string sdb1 = "uuid:6f0c4d8e-1234-4c7e-9a55-0123456789ab";

// Climbs three levels from this file's folder, from tests/OculantServices/DriveAlive up to tests,
// then goes into fixtures/drive-alive.
std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fixtures" / "drive-alive" /
           name;
}

// The fixture mount table with /dev/disk links in a temporary folder; the links' targets name
// the block devices.
struct Machine : DriveAliveFolders {
    TempDir disk;
    NativeDriveAlive::Sources sources;

    Machine() {
        sources.user.allLocale = "en_US.UTF-8"; // the order of names is the locale's
        // Each link resolves to a device through blockDevice, which looks at the link target's
        // file name.
        link("by-uuid/0A1B-2C3D", "sda1");
        link("by-uuid/6f0c4d8e-1234-4c7e-9a55-0123456789ab", "sdb1");
        // Label link names carry udev's \x20 escape for a space; discovery reads this one as
        // "Backup 10".
        link("by-label/Backup\\x2010", "sdc1");
        link("by-label/Data", "sde1");
        link("by-label/Data\\x20", "sdf1"); // udev's escape of a trailing space
        link("by-label/Spare", "sdz9");     // no such mount
        sources.mountInfo = fixture("mountinfo");
        sources.diskLinks = disk.path();
        // Looks up the file name of the link's target in a fixed table; a target it doesn't know
        // has no device.
        sources.blockDevice = [](const std::filesystem::path& link) -> std::optional<std::uint64_t> {
            static const std::map<std::string, std::uint64_t> devices = {
                {"sda1", makedev(8, 1)},   {"sdb1", makedev(8, 17)}, {"sdc1", makedev(8, 33)},
                {"sde1", makedev(8, 65)}, {"sdf1", makedev(8, 81)}, {"sdz9", makedev(8, 999)},
            };
            const auto found = devices.find(std::filesystem::read_symlink(link).filename().string());
            if (found == devices.end())
                return std::nullopt;
            return found->second;
        };
        // The facts derive from the mount point so that each can be checked: the first is the
        // mount point's length, the second is 7, the third is true only for /srv/share, which
        // makes that mount read-only, and the last is 99.
        sources.fileSystem = [](const std::string& mountPoint) -> std::optional<NativeDriveAlive::FileSystemFacts> {
            if (mountPoint == "/mnt/data")
                return std::nullopt; // statfs failed: left out
            return NativeDriveAlive::FileSystemFacts{static_cast<std::int32_t>(mountPoint.size()), 7,
                                                     mountPoint == "/srv/share", 99};
        };
    }

    // Targets are "../../<device>", relative to a link two levels down; the lookup uses only the
    // target's last component.
    void link(const std::string& name, const std::string& device) {
        const auto path = disk.path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink("../../" + device, path);
    }
};

} // namespace

TEST(NativeDriveAlive, DiscoveryFromTheMountTableAndDiskLinks) {
    Machine m;
    struct Expected {
        std::string id, name, path;
        bool readOnly;
        int mountID;
    };
    // Ordered by name as the locale sorts it, not by bytes: "Backup 2" comes before "Backup 10"
    // and lower-case names mix with upper-case ones. The id is "uuid:" plus the link name where a
    // by-uuid link reaches the mount's device; otherwise it is "mount:", the file-system type and
    // the source. The name comes from a label link where there is one, a trailing space kept;
    // otherwise it is the mount point's last component, or "/" for the root. /mnt/data is absent
    // because its file-system query failed.
    const Expected expected[] = {
        {"uuid:0A1B-2C3D", "/", "/", false, 22},
        {sdb1, "Backup 2", "/media/me/Backup 2", false, 40},
        {"mount:ext4:/dev/sdc1", "Backup 10", "/media/me/disk3", false, 41},
        {"mount:iso9660:/dev/sr0", "CD", "/media/me/CD", true, 42},
        {"mount:xfs:/dev/sdf1", "Data ", "/mnt/other", false, 48},
        {"mount:ext4:/dev/sdg1", "frozen", "/mnt/frozen", true, 49},
        {"mount:btrfs:/dev/sda2", "home", "/home", false, 57},
        {sdb1, "photos", "/srv/photos", false, 44},
        {"mount:nfs4:server:/export", "share", "/srv/share", true, 43},
        // Only the mount on top of a mount point: the ext4 beneath /mnt/stacked is hidden.
        {"mount:fuse.sshfs:me@host:/home/me", "stacked", "/mnt/stacked", false, 46},
        {"mount:zfs:tank", "tank", "/tank", false, 58},
        // Equal names keep the mount table's order.
        {"mount:ext4:/dev/sdh1", "Twin", "/media/b/Twin", false, 50},
        {"mount:ext4:/dev/sdi1", "Twin", "/media/a/Twin", false, 51},
        {"mount:vfat:/dev/sdj1", "USB", "/run/media/me/USB", false, 56},
    };
    const auto drives = NativeDriveAlive::mounted(m.sources);
    // The counts must match before the indexed loop.
    ASSERT_EQ(drives.size(), std::size(expected));
    for (std::size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        const auto& drive = drives[i];
        EXPECT_EQ(drive.volume.id, expected[i].id);
        EXPECT_EQ(drive.volume.name, expected[i].name);
        EXPECT_EQ(drive.volume.path, expected[i].path);
        EXPECT_EQ(drive.volume.mode, DriveAliveMode::inherit);
        EXPECT_FALSE(drive.volume.grant);
        EXPECT_EQ(drive.readOnly, expected[i].readOnly);
        EXPECT_EQ(drive.mountID, expected[i].mountID);
        // These three come straight from the fake file-system facts: the mount point's length, 7
        // and 99.
        EXPECT_EQ(drive.device0, static_cast<std::int32_t>(expected[i].path.size()));
        EXPECT_EQ(drive.device1, 7);
        EXPECT_EQ(drive.device, 99u);
    }
}

// What a user calls a drive: file systems on block devices and network shares wherever they are
// mounted, other file systems the user mounted outside the system's trees; never a pseudo or
// memory file system.
TEST(NativeDriveAlive, WhichMountsAreDrives) {
    struct Case {
        const char* line;
        bool drive;
    };
    // Lines are in /proc/self/mountinfo form: mount id, parent id, major:minor, root within the
    // file system, mount point, options, a dash, file-system type, source and super options.
    const Case cases[] = {
        // On a block device.
        {"22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw", true},
        {"40 22 259:2 / /boot/efi rw,relatime - vfat /dev/nvme0n1p1 rw", true},
        {"41 22 11:0 / /media/me/CD ro,relatime - iso9660 /dev/sr0 ro", true},
        {"42 22 8:33 / /run/media/me/USB rw,relatime - exfat /dev/sdc1 rw", true},
        {"43 22 0:45 /@home /home rw,relatime - btrfs /dev/sda2 rw,subvol=/@home", true},
        {"44 22 8:49 / /mnt/disk rw,relatime - fuseblk /dev/sdd1 rw,user_id=0", true},
        {"45 22 253:0 / /srv rw,relatime - xfs /dev/mapper/vg-srv rw", true},
        // Network shares.
        {"50 22 0:50 / /srv/share rw,relatime - nfs4 server:/export rw,vers=4.2", true},
        {"51 22 0:51 / /mnt/nas rw,relatime - cifs //nas/media rw,vers=3.0", true},
        {"52 54 0:52 / /run/shares/team rw,relatime - nfs server:/team rw", true},
        // Mounted by the user outside the system's trees.
        {"60 22 0:60 / /home/me/remote rw,nosuid,nodev - fuse.sshfs me@host:/ rw,user_id=1000", true},
        {"61 22 0:61 / /tank rw,xattr - zfs tank rw", true},
        // The session's own mounts under /run.
        {"70 54 0:70 / /run/user/1000/gvfs rw,nosuid,nodev - fuse.gvfsd-fuse gvfsd-fuse rw,user_id=1000", false},
        {"71 54 0:71 / /run/user/1000/doc rw,nosuid,nodev - fuse.portal portal rw,user_id=1000", false},
        // Memory, overlays and the kernel's interfaces.
        {"80 26 0:80 / /dev/shm rw,nosuid,nodev - tmpfs tmpfs rw", false},
        {"81 24 0:81 / /sys/fs/cgroup ro,nosuid,nodev,noexec - tmpfs tmpfs ro,mode=755", false},
        {"82 81 0:82 / /sys/fs/cgroup/cpu rw,nosuid,nodev,noexec - cgroup cgroup rw,cpu", false},
        {"83 24 0:83 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec - cgroup2 cgroup2 rw", false},
        {"84 22 0:84 / /run rw,nosuid,nodev - tmpfs tmpfs rw,mode=755", false},
        {"85 22 0:85 / /tmp rw,nosuid,nodev - tmpfs tmpfs rw", false},
        {"86 22 0:86 / /mnt/ramdisk rw,relatime - ramfs ramfs rw", false},
        {"87 1 0:87 / / rw,relatime - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w", false},
        {"88 22 0:88 / /proc rw,nosuid,nodev,noexec - proc proc rw", false},
        {"89 22 0:89 / /sys rw,nosuid,nodev,noexec - sysfs sysfs rw", false},
        {"90 22 0:5 / /dev rw,nosuid - devtmpfs udev rw,size=8000000k", false},
        {"91 90 0:91 / /dev/pts rw,nosuid,noexec - devpts devpts rw,gid=5", false},
        {"92 90 0:92 / /dev/mqueue rw,nosuid,nodev,noexec - mqueue mqueue rw", false},
        {"93 88 0:93 / /proc/sys/fs/binfmt_misc rw,relatime - autofs systemd-1 rw,fd=29", false},
        {"94 54 0:4 net:[4026532] /run/netns/blue rw - nsfs nsfs rw", false},
        {"95 89 0:95 / /sys/kernel/debug rw,nosuid,nodev,noexec - debugfs debugfs rw", false},
        // Anything else under the system's trees is the system's.
        {"96 90 0:96 / /dev/hugepages rw,relatime - hugetlbfs hugetlbfs rw", false},
        {"97 88 0:97 / /proc/fs/other rw - unknownfs none rw", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each line must parse on its own before isDrive judges it.
        const auto entry = MountInfo::parseLine(c.line);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(NativeDriveAlive::isDrive(*entry), c.drive);
    }
}

TEST(NativeDriveAlive, APulseWritesNothingUnlessExactlyOneWritableVolumeMatches) {
    Machine m;
    struct Case {
        const char* name;
        std::string id;
        std::string failure;
    };
    // Each case fails before anything is opened. An identity on two mounts is treated like one on
    // none, and a read-only mount, file system or statfs answer is refused.
    const Case cases[] = {
        {"two mounts of one identity", sdb1, notMounted},
        {"not mounted", "uuid:0000", notMounted},
        {"read-only by its mount", "mount:iso9660:/dev/sr0", readOnly},
        {"read-only by its file system", "mount:ext4:/dev/sdg1", readOnly},
        {"read-only by statfs", "mount:nfs4:server:/export", readOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The paths do not exist here: a pulse that got as far as opening one would fail otherwise.
        EXPECT_EQ(failureOf([&] { NativeDriveAlive::pulse({c.id, "x", "/", DriveAliveMode::inherit, {}}, {}, m.sources); }),
                  c.failure);
    }
    // A stop requested beforehand makes even the one writable, uniquely matched volume fail as
    // cancelled.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(failureOf([&] { NativeDriveAlive::pulse({"uuid:0A1B-2C3D", "x", "/", DriveAliveMode::inherit, {}},
                                                      stop.get_token(), m.sources); }),
              "cancelled");
}

TEST(NativeDriveAlive, AnUnusableMountTableFailsDiscovery) {
    Machine m;
    std::string line;
    {
        std::ifstream first(fixture("mountinfo"));
        std::getline(first, line);
    }
    std::string many;
    // 4,097 copies of the fixture's first line; dropping one copy below gives exactly 4,096.
    for (int i = 0; i < 4097; ++i)
        many += line + "\n";
    struct Case {
        const char* name;
        std::optional<std::string> contents;
        std::string failure;
    };
    // A missing file has its own text, an empty table and one over 4,096 mounts share the table
    // text, and 4,096 mounts are still read.
    const Case cases[] = {
        {"missing", std::nullopt, "Couldn't read mounted volumes."},
        {"empty", "", "Couldn't read the mounted filesystem table."},
        {"4,097 mounts", many, "Couldn't read the mounted filesystem table."},
        {"4,096 mounts", many.substr(line.size() + 1), "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads its own file under the state folder, named after the case; the missing
        // case writes none.
        m.sources.mountInfo = m.state / c.name;
        if (c.contents)
            writeFile(m.sources.mountInfo, *c.contents);
        EXPECT_EQ(failureOf([&] { NativeDriveAlive::mounted(m.sources); }), c.failure);
    }
}

TEST(NativeDriveAlive, DiscoveryOnThisMachineListsItsRootFileSystem) {
    // Discovery with this machine's real sources.
    const auto drives = NativeDriveAlive::mounted();
    for (const auto& drive : drives)
        EXPECT_NE(drive.volume.path, "/proc");
    const auto root = std::find_if(drives.begin(), drives.end(), [](const MountedDrive& d) { return d.volume.path == "/"; });
    // In a chroot the mount table is the host's: no mount is at this root's "/".
    if (root == drives.end())
        GTEST_SKIP() << "this system's mount table has no mount at / (a chroot)";
    EXPECT_EQ(root->volume.name.empty(), false);
    // The root mount makes a usable volume record.
    EXPECT_TRUE(root->volume.isValid());

    // The root directory proves itself the root of the mount that was found (no write here).
    FileDescriptor directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory.valid());
    EXPECT_EQ(failureOf([&] { NativeDriveAlive::checkMountRoot(directory.get(), *root); }),
              root->readOnly ? readOnly : "none");
}
