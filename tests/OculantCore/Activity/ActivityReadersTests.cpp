/*
 * Exercises the activity readers with fixtures in place of the running system. These are a fake
 * /proc tree for the process catalog, a mountinfo file, and byte buffers shaped like the Mac's
 * routing-listing messages for network counters. JSON statistics feed the disk counters, and a
 * collator orders the process picker. Each fixture is built in a temporary folder or in memory and
 * handed to the reader's parsing entry point. Only the tests that read this process and the CPU
 * tick counters depend on the machine they run on.
 */
#include "OculantCore/Activity/DiskThroughputSource.h"
#include "OculantCore/Activity/NativeActivityInputs.h"
#include "OculantCore/Activity/NetworkThroughputSource.h"
#include "OculantCore/Activity/ProcessCatalog.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Processes/ProcessStartTime.h"
#include "OculantPlatform/Foundation/NameCollator.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// /proc/<pid>/stat with the state and the start time in ticks (field 22).
std::string procStatLine(std::int32_t pid, const std::string& comm, char state, std::uint64_t startTicks) {
    // Wraps the command name in parentheses as the kernel does, so names with slashes or colons
    // stay one field. The fixed numbers around it fill the fields between the state and the start
    // time.
    return std::to_string(pid) + " (" + comm + ") " + state +
           " 1 1 1 0 -1 4194560 100 0 0 0 10 5 0 0 20 0 1 0 " + std::to_string(startTicks) +
           " 1000000 100 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0\n";
}

// A fixture /proc with the entries a test lays out.
struct ProcTree {
    // Holds one folder per pid, named by the pid, as /proc does.
    TempDir root;

    void add(std::int32_t pid, const std::string& comm, char state, std::uint64_t ticks,
             std::optional<std::string> exe) {
        const auto dir = root.path() / std::to_string(pid);
        writeFile(dir / "stat", procStatLine(pid, comm, state, ticks));
        // An empty comm leaves the comm file out entirely, which is how pid 104 below stands for a
        // process with no short name.
        if (!comm.empty())
            writeFile(dir / "comm", comm + "\n");
        // Without an exe there is no link at all, as for a kernel thread. The link target need not
        // exist, since /opt/tools/make below comes back as the path.
        if (exe)
            std::filesystem::create_symlink(*exe, dir / "exe");
    }
};

// Boot time in seconds. The catalog adds start ticks divided by the clock rate: 5*hz ticks gives
// boot + 5 seconds, which is then scaled to microseconds.
constexpr std::int64_t boot = 1'700'000'000;

// The real clock-tick rate, so fixture tick counts convert back to whole seconds whatever the rate
// is.
std::int64_t ticksPerSecond() { return ::sysconf(_SC_CLK_TCK); }

} // namespace

TEST(ProcessCatalog, ReadsAFixtureProcTree) {
    ProcTree proc;
    const auto hz = static_cast<std::uint64_t>(ticksPerSecond());
    proc.add(100, "make", 'S', 5 * hz, "/usr/bin/make");
    proc.add(101, "make", 'R', 6 * hz, "/opt/tools/make");       // same name, another process
    proc.add(102, "defunct", 'Z', 7 * hz, "/usr/bin/defunct");    // a zombie: left out
    proc.add(103, "kworker/0:1", 'I', 1, std::nullopt);           // no executable: short name, empty path
    proc.add(104, "", 'S', 1, "/usr/bin/nameless");               // no short name: left out
    proc.add(105, "apt", 'S', 9 * hz, "/usr/bin/apt (deleted)");  // upgraded while running
    // Non-numeric entries such as self and the top-level stat file sit in the tree, and the count
    // of four below shows they are not read as processes.
    writeFile(proc.root / "self", "not a process");
    writeFile(proc.root / "stat", "cpu 1 2 3 4\n");

    // Reads the fixture root instead of /proc. The result order is not relied on, so it is sorted
    // by id before checking.
    auto processes = ProcessCatalog::read(proc.root.path(), boot);
    std::sort(processes.begin(), processes.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    // Six pids were added; the zombie 102 and the nameless 104 are dropped, leaving 100, 101, 103
    // and 105 in that order.
    ASSERT_EQ(processes.size(), 4u);
    EXPECT_EQ(processes[0], (NativeProcess{100, "make", "/usr/bin/make", {100, (boot + 5) * 1'000'000ULL}}));
    EXPECT_EQ(processes[1].path, "/opt/tools/make");
    EXPECT_EQ(processes[1].name, "make");
    // Identity pairs pid with start time, so these two same-named processes differ.
    EXPECT_NE(processes[0].identity, processes[1].identity);
    EXPECT_EQ(processes[2].name, "kworker/0:1");
    EXPECT_EQ(processes[2].path, "");
    // The " (deleted)" suffix on a replaced binary's link is stripped from the path, while the
    // name comes from comm.
    EXPECT_EQ(processes[3].path, "/usr/bin/apt");
    EXPECT_EQ(processes[3].name, "apt");

    // A missing /proc gives an empty list.
    EXPECT_TRUE(ProcessCatalog::read(proc.root / "missing", boot).empty());
}

TEST(ProcessCatalog, StartTimeIdentity) {
    const auto hz = static_cast<std::uint64_t>(ticksPerSecond());
    ProcTree first, reused;
    // Ten and a half seconds of ticks: 10*hz + hz/2 converts to boot + 10 seconds plus 500,000
    // microseconds, so the fraction of a second survives.
    first.add(300, "sleep", 'S', 10 * hz + hz / 2, "/usr/bin/sleep");
    // Same pid and name but a later start, as when a pid is reused, so the identities must differ.
    reused.add(300, "sleep", 'S', 20 * hz, "/usr/bin/sleep");
    const auto a = ProcessCatalog::process(first.root.path(), 300, boot);
    const auto b = ProcessCatalog::process(reused.root.path(), 300, boot);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->identity.startedAtMicroseconds, (boot + 10) * 1'000'000ULL + 500'000);
    EXPECT_NE(a->identity, b->identity);
}

TEST(ProcessCatalog, ThisProcessOnTheRunningSystem) {
    // Reads the real /proc, so only facts about this test process are checked.
    const auto processes = ProcessCatalog::read();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const NativeProcess& p) { return p.id == ::getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->path, std::filesystem::read_symlink("/proc/self/exe").string());
    // The identity is the one every other component uses for this process.
    EXPECT_EQ(static_cast<std::int64_t>(self->identity.startedAtMicroseconds),
              ProcessStartTime::micros(::getpid()).value_or(-1));
}

TEST(ProcessCatalog, DeletedSuffix) {
    EXPECT_EQ(ProcessCatalog::executablePath("/usr/bin/apt (deleted)"), "/usr/bin/apt");
    EXPECT_EQ(ProcessCatalog::executablePath("/usr/bin/apt"), "/usr/bin/apt");
    // A path that is only the suffix is kept whole, so stripping never yields an empty path.
    EXPECT_EQ(ProcessCatalog::executablePath(" (deleted)"), " (deleted)");
}

TEST(NativeActivityInputs, MountedVolumesFromMountInfo) {
    TempDir dir;
    // The mount point is the fifth field and writes a space as the escape \040. The reader must
    // turn it back into a space and drop the trailing slash of /proc/.
    writeFile(dir / "mountinfo",
              "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "40 22 8:17 / /media/My\\040Backup rw,nosuid shared:20 - ext4 /dev/sdb1 rw\n"
              "41 22 0:5 / /proc/ rw - proc proc rw\n");
    EXPECT_EQ(NativeActivityInputs::mountedVolumes(dir / "mountinfo"),
              (std::set<std::string>{"/", "/media/My Backup", "/proc"}));
    EXPECT_FALSE(NativeActivityInputs::mountedVolumes(dir / "missing").has_value());
    // Reads the running system, so only the count of four values is checked.
    const auto ticks = NativeActivityInputs::cpuTicks();
    ASSERT_TRUE(ticks.has_value());
    EXPECT_EQ(ticks->size(), 4u);
}

namespace {

// One RTM_IFINFO2 message of the Mac's layout.
std::vector<std::uint8_t> interfaceMessage(std::uint16_t index, std::uint32_t flags, std::uint64_t received,
                                           std::uint64_t sent, std::uint16_t length = 160, std::uint8_t version = 5) {
    // put stores a value little-endian one byte at a time and drops any byte that would fall past
    // the end of the buffer.
    std::vector<std::uint8_t> bytes(length, 0);
    auto put = [&](std::size_t offset, std::uint64_t value, std::size_t size) {
        for (std::size_t i = 0; i < size && offset + i < bytes.size(); ++i)
            bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // The first two bytes carry the message's own length, which lets concatenated messages be
    // walked one after another.
    put(0, length, 2);
    bytes[2] = version;
    bytes[3] = 18;
    put(8, flags, 4);
    put(12, index, 2);
    put(96, received, 8);
    put(104, sent, 8);
    return bytes;
}

std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST(NetworkThroughputSource, DecodesTheRoutingListing) {
    const std::map<std::uint16_t, std::string> names{{1, "lo0"}, {4, "en0"}, {5, "en1"}, {6, "utun0"}};
    // Eight bytes whose length field says 8 and whose type byte is not the interface message's, so
    // the decoder steps over it.
    const std::vector<std::uint8_t> otherType{8, 0, 5, 14, 0, 0, 0, 0}; // an address message, skipped
    const auto buffer = joined({
        interfaceMessage(1, 0x49, 10, 10),          // loopback: left out
        interfaceMessage(4, 0x8863, 1000, 2000),    // up, running
        otherType,
        interfaceMessage(5, 0x8803, 7, 7),          // up, not running
        interfaceMessage(6, 0x41, 3, 4),
        interfaceMessage(6, 0x41, 30, 40),          // a later message of one key replaces the earlier
        interfaceMessage(9, 0x41, 5, 5),            // no name
    });
    // Keys join index and name with a colon. Loopback, the up-but-not-running interface and index
    // 9 with no name are dropped. The second index 6 message replaces the first, leaving 4:en0 and
    // 6:utun0.
    const auto counters = NetworkThroughputSource::decode(buffer, names);
    ASSERT_TRUE(counters.has_value());
    EXPECT_EQ(*counters, (ThroughputCountersByDevice{{"4:en0", {1000, 2000}}, {"6:utun0", {30, 40}}}));

    // With no names every interface is left out, and an empty buffer is a valid empty listing.
    // Both give an empty map, not a failure.
    EXPECT_EQ(NetworkThroughputSource::decode(buffer, {}), ThroughputCountersByDevice{});
    EXPECT_EQ(NetworkThroughputSource::decode({}, names), ThroughputCountersByDevice{});

    struct Case {
        const char* name;
        std::vector<std::uint8_t> buffer;
    };
    // Dropping the last byte makes the final message's declared length run past the buffer.
    auto cut = buffer;
    cut.resize(cut.size() - 1);
    // Each structural fault fails the whole decode rather than returning the messages read so far.
    const Case malformed[] = {
        {"last message cut short", cut},
        {"three bytes left", joined({interfaceMessage(4, 0x41, 1, 1), {1, 2, 3}})},
        {"length below 4", {2, 0, 5, 18}},
        {"interface message under 160 bytes", interfaceMessage(4, 0x41, 1, 1, 159)},
        {"version other than 5", interfaceMessage(4, 0x41, 1, 1, 160, 4)},
    };
    for (const auto& c : malformed)
        EXPECT_FALSE(NetworkThroughputSource::decode(c.buffer, names).has_value()) << c.name;
}

TEST(DiskThroughputSource, DecodesStatistics) {
    struct Case {
        const char* json;
        std::optional<ThroughputCounters> counters;
    };
    // Both byte counts must be present and non-negative whole numbers. A whole-valued double like
    // 3.0 is accepted and the largest unsigned 64-bit value fits. Extra keys are ignored, and
    // anything else, including a non-object, gives no counters.
    const Case cases[] = {
        {R"j({"Bytes (Read)": 4096, "Bytes (Write)": 8192, "Operations (Read)": 1})j", ThroughputCounters{4096, 8192}},
        {R"j({"Bytes (Read)": 18446744073709551615, "Bytes (Write)": 0})j", ThroughputCounters{UINT64_MAX, 0}},
        {R"j({"Bytes (Read)": 3.0, "Bytes (Write)": 0})j", ThroughputCounters{3, 0}},
        {R"j({"Bytes (Read)": 4096})j", std::nullopt},
        {R"j({"Bytes (Read)": true, "Bytes (Write)": 1})j", std::nullopt},
        {R"j({"Bytes (Read)": -1, "Bytes (Write)": 1})j", std::nullopt},
        {R"j({"Bytes (Read)": 1.5, "Bytes (Write)": 1})j", std::nullopt},
        {R"j({"Bytes (Read)": "12", "Bytes (Write)": 1})j", std::nullopt},
        {R"j([1, 2])j", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiskThroughputSource::decode(parseJSON(c.json)), c.counters) << c.json;
}

TEST(ProcessCatalog, PickerListOrdersNamesByValueThenIds) {
    // An English collator orders digits by value, so Worker2 comes before worker10.
    const NameCollator english(UserEnvironment{.allLocale = "en_US.UTF-8"});
    const auto process = [](std::int32_t id, std::string name, std::string path = {}) {
        return NativeProcess{id, std::move(name), std::move(path), ProcessIdentity{id, 1}};
    };
    // Entries that tie on name are ordered by id, so the plain worker entries run -5, 90, 812. The
    // two pid 1 bash entries are told apart by path.
    const auto sorted = ProcessCatalog::pickerList({
        process(812, "worker"), process(7, "worker10"), process(90, "worker"), process(3, "Worker2"),
        process(1, "bash", "/bin/bash"), process(1, "bash", "/usr/bin/bash"), process(-5, "worker"),
    }, english);
    std::vector<std::pair<std::string, std::int32_t>> order;
    for (const auto& entry : sorted)
        order.emplace_back(entry.name + (entry.path.empty() ? "" : " " + entry.path), entry.id);
    EXPECT_EQ(order, (std::vector<std::pair<std::string, std::int32_t>>{
                         {"bash /bin/bash", 1}, {"bash /usr/bin/bash", 1}, {"worker", -5}, {"worker", 90},
                         {"worker", 812}, {"Worker2", 3}, {"worker10", 7}}));
}
