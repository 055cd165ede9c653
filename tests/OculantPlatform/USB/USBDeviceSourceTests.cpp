/*
 * Tests USB device discovery on Linux. USBDeviceEvents reads kernel uevent datagrams, keeps only
 * USB devices being added or removed, and reports one change per drained burst.
 * NativeUSBRegistry::readSysfs turns a sysfs device tree into JSON entries with idVendor,
 * idProduct and kUSB string keys. A registry made with a simulated root lists that Mac's
 * usb-devices fact instead of sysfs and hears changes through the fact file, without calling its
 * event-source factory. Without a root it uses the factory's source. subscribe posts notices onto
 * an executor and returns a cancel function, or an empty one when it has no source.
 */
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedUSBDevices.h"
#include "OculantPlatform/USB/NativeUSBRegistry.h"
#include "OculantPlatform/USB/USBDeviceEvents.h"
#include "support/ManualExecutor.h"
#include "support/FreshSimulatedMac.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace oculant;
using namespace oculant::test;
using namespace std::string_literals;

namespace {

// A uevent is "ACTION@DEVPATH" followed by KEY=VALUE fields, each ended by NUL. The s suffix makes
// the string's length include the embedded NULs.
const std::string added = "add@/devices/pci0000:00/0000:00:14.0/usb1/1-2\0ACTION=add\0"
                          "DEVPATH=/devices/pci0000:00/0000:00:14.0/usb1/1-2\0SUBSYSTEM=usb\0"
                          "DEVTYPE=usb_device\0PRODUCT=46d/c52b/1211\0SEQNUM=5120\0"s;
const std::string removed = "remove@/devices/pci0000:00/0000:00:14.0/usb1/1-2\0ACTION=remove\0SUBSYSTEM=usb\0"
                            "DEVTYPE=usb_device\0"s;
// An interface path under the same device, which is not a device of its own.
const std::string interfaceAdded = "add@/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0\0ACTION=add\0"
                                   "SUBSYSTEM=usb\0DEVTYPE=usb_interface\0"s;
const std::string bound = "bind@/devices/pci0000:00/0000:00:14.0/usb1/1-2\0ACTION=bind\0SUBSYSTEM=usb\0"
                          "DEVTYPE=usb_device\0"s;

// A socket pair standing for the kernel's uevent socket: the source reads one end.
struct FedEvents {
    // The test keeps this end and writes to it; the other end goes to the source.
    int writer = -1;
    std::unique_ptr<USBDeviceEvents> events;

    // `before` is waiting when the source is made.
    explicit FedEvents(const std::vector<std::string>& before = {}) {
        int pair[2];
        // Datagrams keep each send as one message, and non-blocking lets a drain read until
        // nothing is left.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
        writer = pair[1];
        // Sent before overDescriptor, so these are already waiting when the source is made.
        send(before);
        events = USBDeviceEvents::overDescriptor(pair[0]);
    }
    ~FedEvents() { ::close(writer); }
    void send(const std::vector<std::string>& messages) const {
        for (const auto& message : messages)
            EXPECT_EQ(::send(writer, message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    }
};

} // namespace

TEST(USBDeviceEvents, KeepsOnlyDevicesAddedOrRemoved) {
    const struct {
        std::string message;
        bool concerned;
    } cases[] = {
        {added, true},
        {removed, true},
        {interfaceAdded, false},
        {bound, false},
        {"change@/devices/x\0ACTION=change\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, false},
        {"add@/devices/x\0SUBSYSTEM=usb_extra\0DEVTYPE=usb_device\0"s, false},
        {"add@/devices/x\0SUBSYSTEM=power_supply\0"s, false},
        {"libudev\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, false},
        {""s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(USBDeviceEvents::concernsUSBDevice(c.message), c.concerned) << c.message;
}

TEST(USBDeviceEvents, OneChangePerBurstAndNoneForWhatWasWaiting) {
    // Devices announced before the source was made cause nothing.
    FedEvents fed({added, added});
    // The two waiting adds are thrown away at construction, not reported by the first drain.
    EXPECT_FALSE(fed.events->drain());

    // A hub with two devices arriving at once, with its interfaces: one change.
    fed.send({added, interfaceAdded, added, interfaceAdded});
    // Four datagrams, two of them device adds, give a single true; the next drain finds nothing.
    EXPECT_TRUE(fed.events->drain());
    EXPECT_FALSE(fed.events->drain());

    fed.send({interfaceAdded, bound});
    // Messages that don't concern a device are still consumed, but the drain reports false.
    EXPECT_FALSE(fed.events->drain());
    fed.send({removed});
    EXPECT_TRUE(fed.events->drain());
}

TEST(NativeUSBRegistry, ReadsDevicesFromASysfsTree) {
    TempDir sysfs;
    // Writes each attribute as a file in the named device directory.
    const auto device = [&](const std::string& name, std::map<std::string, std::string> attributes) {
        for (const auto& [file, value] : attributes)
            writeFile(sysfs / name / file, value);
    };
    // usb1 has identifiers but does not appear in the result, and neither does the 1-2:1.0
    // interface below.
    device("usb1", {{"idVendor", "1d6b\n"}, {"idProduct", "0002\n"}, {"product", "xHCI Host Controller\n"}});
    // The uppercase "C52B" reads as the hex number 0xc52b.
    device("1-2", {{"idVendor", "046d\n"}, {"idProduct", "C52B\n"}, {"serial", "ABC\n"}, {"product", "USB Receiver\n"}});
    device("1-2:1.0", {{"bInterfaceClass", "03\n"}});
    // Leading and inner spaces and one extra line feed survive; only the last line feed is
    // removed.
    device("2-1", {{"idVendor", "0781\n"}, {"idProduct", "5581\n"}, {"serial", " 4C53 \n\n"}});
    // A vendor that is not hex is kept as the string "zz"; "0001" without a line feed still reads
    // as 1.
    device("3-1", {{"idVendor", "zz\n"}, {"idProduct", "0001"}});
    // A directory with no identifiers is still listed, with only its product string.
    device("3-2", {{"product", "No identifiers\n"}});

    const auto devices = NativeUSBRegistry::readSysfs(sysfs.path());
    ASSERT_TRUE(devices);
    EXPECT_EQ(*devices, (std::vector<JSON>{
                            JSON{{"idVendor", 0x046d}, {"idProduct", 0xc52b}, {"kUSBSerialNumberString", "ABC"},
                                 {"kUSBProductString", "USB Receiver"}},
                            // Only the kernel's own final line feed goes.
                            JSON{{"idVendor", 0x0781}, {"idProduct", 0x5581}, {"kUSBSerialNumberString", " 4C53 \n"}},
                            JSON{{"idVendor", "zz"}, {"idProduct", 1}},
                            JSON{{"kUSBProductString", "No identifiers"}},
                        }));
    // A missing tree gives no list at all, while an empty tree gives an empty list.
    EXPECT_FALSE(NativeUSBRegistry::readSysfs(sysfs / "missing").has_value());
    TempDir empty;
    EXPECT_EQ(NativeUSBRegistry::readSysfs(empty.path()), std::vector<JSON>{});
}

TEST(NativeUSBRegistry, TheSimulatedMacsFactReplacesTheHostsListAndAnnouncesChanges) {
    FreshSimulatedMac simulated;
    TempDir sysfs;
    writeFile(sysfs / "1-1" / "idVendor", "1234\n");
    writeFile(sysfs / "1-1" / "idProduct", "0001\n");
    int madeEvents = 0;
    // Counts every call to the factory and hands back no source.
    NativeUSBRegistry registry(simulated.root(), sysfs.path(), [&]() -> std::unique_ptr<ChangeNoticeSource> {
        ++madeEvents;
        return nullptr;
    });
    // No file: Linux answers.
    ASSERT_TRUE(registry.devices());
    // No usb-devices fact yet, so the one sysfs device is listed.
    EXPECT_EQ(registry.devices()->size(), 1u);

    SimulatedFacts::write(simulated.sim.path(), SimulatedUSBDevices::group, SimulatedUSBDevices{}.toJSON());
    // An empty fact list replaces the host's device instead of adding to it.
    EXPECT_EQ(registry.devices(), std::vector<JSON>{});

    ManualClock clock;
    ManualExecutor executor(clock);
    int notices = 0;
    auto cancel = registry.subscribe(executor, [&] { ++notices; });
    ASSERT_TRUE(cancel);
    EXPECT_EQ(madeEvents, 0); // a simulated Mac is heard through its facts only

    // In the order the fact file keeps its keys (sorted).
    const JSON odd{{"idProduct", "x"}, {"idVendor", true}, {"kUSBSerialNumberString", 5}};
    SimulatedFacts::write(simulated.sim.path(), SimulatedUSBDevices::group, SimulatedUSBDevices{{odd}}.toJSON());
    // Runs posted tasks until the fact watcher's notice has been delivered.
    EXPECT_TRUE(executor.runPendingUntil([&] { return notices >= 1; }));
    EXPECT_EQ(registry.devices(), std::vector<JSON>{odd});

    // A notice posted but not yet run when the cancel comes stays silent, and nothing follows.
    executor.runPending();
    const int told = notices;
    SimulatedFacts::write(simulated.sim.path(), SimulatedUSBDevices::group, SimulatedUSBDevices{}.toJSON());
    // Waits until the watcher has posted a notice for this write but the executor has not yet run
    // it.
    ASSERT_TRUE(test::waitFor([&] { return executor.postedCount() > 0; }, 20));
    cancel();
    executor.runPending();
    EXPECT_EQ(notices, told);
    SimulatedFacts::write(simulated.sim.path(), SimulatedUSBDevices::group, SimulatedUSBDevices{{odd}}.toJSON());
    executor.runPending();
    EXPECT_EQ(notices, told);

    // A fact that does not decode is no list at all.
    writeFile(SimulatedFacts::file(simulated.sim.path(), SimulatedUSBDevices::group), R"({"devices": [1]})");
    EXPECT_FALSE(registry.devices().has_value());
}

TEST(NativeUSBRegistry, WithoutASimulatedMacTheEventSourceIsHeard) {
    TempDir sysfs;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
    const int writer = pair[1];
    // This add is waiting before the registry or its source exists.
    ASSERT_EQ(::send(writer, added.data(), added.size(), 0), static_cast<ssize_t>(added.size()));
    NativeUSBRegistry registry(std::nullopt, sysfs.path(),
                               [&] { return USBDeviceEvents::overDescriptor(pair[0]); });
    // Empty sysfs and no root give an empty list.
    EXPECT_EQ(registry.devices(), std::vector<JSON>{});

    ManualClock clock;
    ManualExecutor executor(clock);
    int notices = 0;
    auto cancel = registry.subscribe(executor, [&] { ++notices; });
    ASSERT_TRUE(cancel);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::send(writer, removed.data(), removed.size(), 0), static_cast<ssize_t>(removed.size()));
    EXPECT_TRUE(executor.runPendingUntil([&] { return notices >= 1; }));
    cancel();
    executor.runPending();
    // The attach waiting before subscribing told nothing; the burst told at most once per read.
    EXPECT_GE(notices, 1);
    // The three removals may be read in one drain or in several, so one to three notices are
    // allowed.
    EXPECT_LE(notices, 3);
    ::close(writer);

    // A factory that yields no source makes subscribe return an empty cancel function.
    NativeUSBRegistry failing(std::nullopt, sysfs.path(), [] { return nullptr; });
    EXPECT_FALSE(failing.subscribe(executor, [] {}));
}
