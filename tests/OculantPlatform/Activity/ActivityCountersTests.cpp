/*
 * Checks ActivityCounters turning Linux /proc and /sys text into CPU tick groups and per-device
 * byte counters. Parsers are first fed strings. Then ActivityCounterPaths points at a temporary
 * tree, so the file-reading functions run against fixture files instead of the system's own.
 * Malformed or unreadable input gives an empty optional rather than partial figures.
 */
#include "OculantPlatform/Activity/ActivityCounters.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <net/if.h>

using namespace oculant;

namespace {

// Only the aggregate "cpu" line counts; the per-CPU line and the other records must be skipped.
const char* procStat = "cpu  4705 150 1120 16250 520 20 5 7 30 0\n"
                       "cpu0 2000 75 560 8125 260 10 2 3 15 0\n"
                       "intr 123456 0 0\n"
                       "ctxt 987654\n";

// Two header lines, then one line per interface with eight receive and eight transmit fields.
// wlan0's receive bytes are the largest 64-bit value, to check that no overflow occurs.
const char* netDev = "Inter-|   Receive                                                |  Transmit\n"
                     " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
                     "errs drop fifo colls carrier compressed\n"
                     "    lo: 9000      90    0    0    0     0          0         0     9000      90    0   "
                     " 0    0     0       0          0\n"
                     "  eth0: 1500000  1200    0    0    0     0          0         0   250000     900    0  "
                     "  0    0     0       0          0\n"
                     " wlan0: 18446744073709551615 10 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n"
                     "  eth1: 10 1 0 0 0 0 0 0 10 1 0 0 0 0 0 0\n"
                     "docker0: 5 1 0 0 0 0 0 0 5 1 0 0 0 0 0 0\n";

} // namespace

// Groups are user, system plus irq plus softirq, idle plus iowait, and nice. A four-field line
// maps 1 2 3 4 to {1, 3, 4, 2}, and 4294967300 − 2^32 = 4.
TEST(ActivityCounters, CPUTicksFromProcStat) {
    // user 4705; system 1120 + irq 20 + softirq 5; idle 16250 + iowait 520; nice 150.
    EXPECT_EQ(ActivityCounters::parseCPUTicks(procStat),
              (std::vector<std::uint32_t>{4705, 1145, 16770, 150}));
    // Older kernels have only four fields.
    EXPECT_EQ(ActivityCounters::parseCPUTicks("cpu 1 2 3 4\n"), (std::vector<std::uint32_t>{1, 3, 4, 2}));
    // Counters beyond 32 bits are kept modulo 2^32.
    EXPECT_EQ(ActivityCounters::parseCPUTicks("cpu 4294967300 0 0 0\n"),
              (std::vector<std::uint32_t>{4, 0, 0, 0}));
    // Rejected inputs: empty text, only a per-CPU line, fewer than four fields, and a non-numeric
    // or negative value.
    for (const char* bad : {"", "cpu0 1 2 3 4\n", "cpu 1 2 3\n", "cpu 1 2 x 4\n", "cpu -1 2 3 4\n"})
        EXPECT_FALSE(ActivityCounters::parseCPUTicks(bad).has_value()) << bad;
}

TEST(ActivityCounters, NetworkCountersOfRunningInterfaces) {
    using State = ActivityCounters::InterfaceState;
    // Only interfaces that are up, not loopback and with carrier are kept, each keyed as
    // "ifindex:name". lo, eth1 and docker0 are each dropped for one of these reasons.
    const std::map<std::string, State> interfaces{
        {"lo", {1, IFF_UP | IFF_LOOPBACK, true}},
        {"eth0", {2, IFF_UP | IFF_BROADCAST, true}},
        {"wlan0", {3, IFF_UP, true}},
        {"eth1", {4, IFF_UP, false}}, // no carrier
        {"docker0", {5, 0, true}},    // down
    };
    const auto counters = ActivityCounters::parseNetworkCounters(netDev, interfaces);
    ASSERT_TRUE(counters.has_value());
    EXPECT_EQ(*counters, (ThroughputCountersByDevice{{"2:eth0", {1500000, 250000}},
                                                      {"3:wlan0", {18446744073709551615ull, 7}}}));
    // An empty interface map gives an empty result rather than absence, since the text itself
    // still parses.
    EXPECT_EQ(ActivityCounters::parseNetworkCounters(netDev, {}), ThroughputCountersByDevice{});
    std::string cut = netDev;
    // Dropping the last 30 characters leaves the final line short of fields, and that fails the
    // whole parse.
    cut.resize(cut.size() - 30);
    EXPECT_FALSE(ActivityCounters::parseNetworkCounters(cut, interfaces).has_value());
    EXPECT_FALSE(ActivityCounters::parseNetworkCounters("", interfaces).has_value());
}

TEST(ActivityCounters, DiskCountersFromSysBlock) {
    // The third and seventh fields are sector counts, multiplied by 512 to give bytes read and
    // written.
    EXPECT_EQ(ActivityCounters::parseDiskStat("   84539    27640  4711490    25868   122513   118006  "
                                              "5921272   163712        0   140604   193360\n"),
              (ThroughputCounters{4711490ull * 512, 5921272ull * 512}));
    EXPECT_FALSE(ActivityCounters::parseDiskStat("1 2 3").has_value());
    EXPECT_FALSE(ActivityCounters::parseDiskStat("1 2 x 4 5 6 7").has_value());

    test::TempDir root;
    ActivityCounterPaths paths;
    paths.block = root.path() / "block";
    test::writeFile(paths.block / "sda" / "stat", "1 0 8 0 2 0 16 0 0 0 0\n");
    test::writeFile(paths.block / "sda" / "device" / "model", "Disk\n");
    test::writeFile(paths.block / "loop0" / "stat", "1 0 99 0 2 0 99 0 0 0 0\n"); // no device: left out
    // Only entries with a device directory count: sda's 8 and 16 sectors give 4096 and 8192 bytes.
    EXPECT_EQ(ActivityCounters::diskCounters(paths), (ThroughputCountersByDevice{{"sda", {4096, 8192}}}));

    // One disk without readable statistics makes the whole reading absent.
    test::writeFile(paths.block / "sdb" / "device" / "model", "Disk\n");
    // sdb has a device directory but no stat file.
    EXPECT_FALSE(ActivityCounters::diskCounters(paths).has_value());
    paths.block = root.path() / "missing";
    // A missing block directory also gives absence.
    EXPECT_FALSE(ActivityCounters::diskCounters(paths).has_value());
}

// The interface states are read from the ifindex, hex flags and operstate files. lo's flags 0x9
// include the loopback bit 0x8, and eth1's operstate is down, so only eth0 remains.
TEST(ActivityCounters, LiveReadingsFromFixtureTree) {
    test::TempDir root;
    ActivityCounterPaths paths;
    paths.procStat = root.path() / "stat";
    paths.netDev = root.path() / "net-dev";
    paths.netClass = root.path() / "net";
    test::writeFile(paths.procStat, procStat);
    test::writeFile(paths.netDev, netDev);
    test::writeFile(paths.netClass / "eth0" / "ifindex", "2\n");
    test::writeFile(paths.netClass / "eth0" / "flags", "0x1003\n");
    test::writeFile(paths.netClass / "eth0" / "operstate", "up\n");
    test::writeFile(paths.netClass / "lo" / "ifindex", "1\n");
    test::writeFile(paths.netClass / "lo" / "flags", "0x9\n");
    test::writeFile(paths.netClass / "lo" / "operstate", "unknown\n");
    test::writeFile(paths.netClass / "eth1" / "ifindex", "4\n");
    test::writeFile(paths.netClass / "eth1" / "flags", "0x1003\n");
    test::writeFile(paths.netClass / "eth1" / "operstate", "down\n");

    EXPECT_EQ(ActivityCounters::cpuTicks(paths), (std::vector<std::uint32_t>{4705, 1145, 16770, 150}));
    EXPECT_EQ(ActivityCounters::networkCounters(paths),
              (ThroughputCountersByDevice{{"2:eth0", {1500000, 250000}}}));

    // Each reading is absent once its source file is missing.
    paths.procStat = root.path() / "absent";
    EXPECT_FALSE(ActivityCounters::cpuTicks(paths).has_value());
    paths.netDev = root.path() / "absent";
    EXPECT_FALSE(ActivityCounters::networkCounters(paths).has_value());
}
