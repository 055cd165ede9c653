#include "OculantPlatform/Foundation/MountInfo.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace oculant;

TEST(MountInfo, ParsesLines) {
    struct Case {
        const char* line;
        MountInfo::Entry expected;
    };
    const Case cases[] = {
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue",
         {36, 35, 98, 0, "/mnt1", "/mnt2", "rw,noatime", "ext3", "/dev/root", "rw,errors=continue", false}},
        {"29 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw",
         {29, 1, 259, 2, "/", "/", "rw,relatime", "ext4", "/dev/nvme0n1p2", "rw", false}},
        // No optional fields; read-only; escapes in the mount point and the source.
        {"40 29 8:17 / /media/My\\040Disk\\134x ro,nosuid - vfat /dev/sdb\\0401 ro,fmask=0022",
         {40, 29, 8, 17, "/", "/media/My Disk\\x", "ro,nosuid", "vfat", "/dev/sdb 1", "ro,fmask=0022", true}},
        // Several optional fields; "ro" only among the file system's options is not a read-only mount.
        {"50 29 0:45 /sub /srv rw shared:7 master:3 propagate_from:2 - btrfs /dev/sda1 ro,errors=remount-ro\n",
         {50, 29, 0, 45, "/sub", "/srv", "rw", "btrfs", "/dev/sda1", "ro,errors=remount-ro", false}},
    };
    for (const auto& c : cases) {
        const auto entry = MountInfo::parseLine(c.line);
        ASSERT_TRUE(entry) << c.line;
        EXPECT_EQ(*entry, c.expected) << c.line;
    }
}

TEST(MountInfo, RefusesMalformedLines) {
    for (const char* line : {
             "",
             "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 ext3 /dev/root rw",     // no separator
             "36 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root",                       // a field missing after it
             "36 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw extra",              // one too many
             "36 35 980 /mnt1 /mnt2 rw - ext3 /dev/root rw",                     // no device numbers
             "x 35 98:0 /mnt1 /mnt2 rw - ext3 /dev/root rw",                     // not a number
             "36 35 98:0 /mnt1 - ext3 /dev/root rw",                             // fixed fields missing
         })
        EXPECT_FALSE(MountInfo::parseLine(line)) << line;
}

TEST(MountInfo, DecodesOnlyCompleteOctalEscapes) {
    EXPECT_EQ(MountInfo::decodeOctalEscapes("a\\040b\\011c\\012"), "a b\tc\n");
    EXPECT_EQ(MountInfo::decodeOctalEscapes("tail\\04"), "tail\\04");
    EXPECT_EQ(MountInfo::decodeOctalEscapes("\\9x\\"), "\\9x\\");
    EXPECT_EQ(MountInfo::decodeOctalEscapes("\\777"), "\\777"); // beyond a byte: kept as written
}

TEST(MountInfo, ReadsAFileSkippingBadLines) {
    test::TempDir scratch;
    const auto file = scratch / "mountinfo";
    std::ofstream(file) << "1 0 8:1 / / rw - ext4 /dev/sda1 rw\ngarbage\n2 1 0:5 / /proc rw - proc proc rw\n";
    const auto entries = MountInfo::read(file);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].mountPoint, "/");
    EXPECT_EQ((*entries)[1].fsType, "proc");
    EXPECT_FALSE(MountInfo::read(scratch / "missing"));
}

TEST(MountInfo, ListsThisSystemsRoot) {
    const auto live = MountInfo::read();
    ASSERT_TRUE(live);
    ASSERT_FALSE(live->empty());
    // In a chroot the table is the host's: no mount is at this root's "/".
    if (std::none_of(live->begin(), live->end(), [](const auto& entry) { return entry.mountPoint == "/"; }))
        GTEST_SKIP() << "this system's mount table has no mount at / (a chroot)";
}
