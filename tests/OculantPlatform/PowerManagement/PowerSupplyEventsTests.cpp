/*
 * Checks that uevent filtering keeps only kernel messages with an "action@devpath" header and an
 * exact SUBSYSTEM=power_supply field. It also checks that a platform-profile watcher opens no
 * descriptor when its attribute file is missing or is a folder.
 */
#include "OculantPlatform/PowerManagement/PlatformProfileEvents.h"
#include "OculantPlatform/PowerManagement/PowerSupplyEvents.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

using namespace oculant;
using namespace std::string_literals;

TEST(PowerSupplyEvents, KeepsOnlyThePowerSupplySubsystem) {
    // Each message is built with the "s" suffix so the embedded NULs stay in the std::string; a
    // plain literal would end at the first NUL and lose every field after the header.
    const struct {
        std::string message;
        bool concerned;
    } cases[] = {
        {"change@/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0ACTION=change\0"
         "DEVPATH=/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0SUBSYSTEM=power_supply\0"
         "POWER_SUPPLY_NAME=BAT0\0POWER_SUPPLY_CAPACITY=79\0SEQNUM=4242\0"s,
         true},
        {"change@/class/power_supply/AC\0ACTION=change\0SUBSYSTEM=power_supply"s, true}, // no final NUL
        {"add@/devices/pci0000:00/usb1/1-1\0ACTION=add\0SUBSYSTEM=usb\0DEVTYPE=usb_device\0"s, false},
        // Only a whole field counts, not one that merely contains the name.
        {"change@/devices/x\0SUBSYSTEM=power_supply_extra\0POWER_SUPPLY_NAME=SUBSYSTEM=power_supply\0"s,
         false},
        {"change@/devices/x\0X_SUBSYSTEM=power_supply\0"s, false},
        // Not a kernel message: no "action@devpath" header.
        {"libudev\0SUBSYSTEM=power_supply\0"s, false},
        {"SUBSYSTEM=power_supply"s, false},
        {""s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PowerSupplyEvents::concernsPowerSupply(c.message), c.concerned) << c.message;
}

TEST(PlatformProfileEvents, AbsentWithoutAProfileAttribute) {
    oculant::test::TempDir dir;
    // -1 is the descriptor reported when nothing could be opened, here because the path does not
    // exist.
    EXPECT_EQ(PlatformProfileEvents(dir / "platform_profile").descriptor(), -1);
    EXPECT_EQ(PlatformProfileEvents(dir.path()).descriptor(), -1); // a folder is no attribute
}
