/*
 * Tests how USB registry properties and audio objects become the device lists a user picks from.
 * Fake registry and audio objects supply the raw entries. NativeUSBDevice::fromProperties
 * validates one entry, while USBDeviceCatalog and AudioOutputCatalog filter, deduplicate and sort
 * whole lists with a collator. The cases pin down which property types and ranges are accepted,
 * and how names, serials and identifiers fall back when missing.
 */
#include "OculantCore/Activity/AudioOutputCatalog.h"
#include "OculantCore/Activity/USBDeviceCatalog.h"
#include "OculantPlatform/Foundation/NameCollator.h"
#include "support/FakeAudioObjects.h"
#include "support/FakeUSBRegistry.h"
#include "support/FreshSimulatedMac.h"

#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// The catalogs order names as the root locale collates them: the order of a user whose LC_ALL
// is "C".
struct RootLocale : FreshSimulatedMac {
    // A German language is set alongside LC_ALL of C; the expected orders below are those of the C
    // setting.
    const NameCollator order{UserEnvironment{.allLocale = "C", .language = "de_DE.UTF-8"}};
};

JSON parse(const char* text) { return JSON::parse(text); }

} // namespace

TEST(NativeUSBDevice, PropertiesGiveADeviceOnlyWhenValid) {
    FreshSimulatedMac simulated;
    // A 1025-character serial, long enough to be refused.
    const std::string many(1025, 'x');
    // The first key present decides: in "first key wins" the empty product string falls back to
    // "USB device" without consulting the second name key, and the numeric second serial key is
    // never looked at.
    const struct {
        const char* name;
        JSON properties;
        std::optional<USBDeviceIdentity> identity;
        std::string label;
    } cases[] = {
        {"serial and product", parse(R"({"idVendor": 1133, "idProduct": 50475, "kUSBSerialNumberString": "ABC",
                                         "kUSBProductString": "USB Receiver"})"),
         USBDeviceIdentity{1133, 50475, "ABC"}, "USB Receiver \u00B7 ABC"},
        {"the other keys", parse(R"({"idVendor": 1, "idProduct": 0, "USB Serial Number": " 7 ", "USB Product Name": "Key"})"),
         USBDeviceIdentity{1, 0, " 7 "}, "Key \u00B7  7 "},
        {"first key wins", parse(R"({"idVendor": 1, "idProduct": 2, "kUSBSerialNumberString": "A", "USB Serial Number": 5,
                                     "kUSBProductString": "", "USB Product Name": "Other"})"),
         USBDeviceIdentity{1, 2, "A"}, "USB device \u00B7 A"},
        {"blank serial", parse(R"({"idVendor": 1, "idProduct": 2, "kUSBSerialNumberString": "  \n"})"),
         USBDeviceIdentity{1, 2, std::nullopt}, "USB device \u00B7 any matching model"},
        {"whole double", parse(R"({"idVendor": 65535.0, "idProduct": 65535})"), USBDeviceIdentity{65535, 65535, std::nullopt},
         "USB device \u00B7 any matching model"},
        {"name not a string", parse(R"({"idVendor": 1, "idProduct": 2, "kUSBProductString": 3})"),
         USBDeviceIdentity{1, 2, std::nullopt}, "USB device \u00B7 any matching model"},
        {"numeric serial", parse(R"({"idVendor": 1, "idProduct": 2, "kUSBSerialNumberString": 42})"), std::nullopt, ""},
        {"null serial", parse(R"({"idVendor": 1, "idProduct": 2, "USB Serial Number": null})"), std::nullopt, ""},
        {"vendor 0", parse(R"({"idVendor": 0, "idProduct": 2})"), std::nullopt, ""},
        {"Boolean vendor", parse(R"({"idVendor": true, "idProduct": 2})"), std::nullopt, ""},
        {"fractional product", parse(R"({"idVendor": 1, "idProduct": 2.5})"), std::nullopt, ""},
        {"product above 65535", parse(R"({"idVendor": 1, "idProduct": 65536})"), std::nullopt, ""},
        {"negative product", parse(R"({"idVendor": 1, "idProduct": -1})"), std::nullopt, ""},
        {"vendor as text", parse(R"({"idVendor": "046d", "idProduct": 2})"), std::nullopt, ""},
        {"no product id", parse(R"({"idVendor": 1})"), std::nullopt, ""},
        {"serial with NUL", JSON{{"idVendor", 1}, {"idProduct", 2}, {"kUSBSerialNumberString", std::string("A\0B", 3)}},
         std::nullopt, ""},
        {"serial too long", JSON{{"idVendor", 1}, {"idProduct", 2}, {"kUSBSerialNumberString", many}}, std::nullopt, ""},
        {"not a map", parse("[1, 2]"), std::nullopt, ""},
    };
    // Vendor and product must be whole numbers from 0 to 65535, with vendor 0 refused and 65535
    // accepted even as 65535.0. A whitespace-only serial counts as none. A serial that is not a
    // string, is null, holds a NUL or is too long invalidates the whole device. A product name
    // that is not a string only falls back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto device = NativeUSBDevice::fromProperties(c.properties);
        // ASSERT ends the test on a mismatch, so the checks below never dereference a missing
        // identity.
        ASSERT_EQ(device.has_value(), c.identity.has_value());
        if (device) {
            EXPECT_EQ(device->identity, *c.identity);
            EXPECT_EQ(device->label(), c.label);
        }
    }
}

TEST(USBDeviceCatalog, OneDevicePerIdentityOrderedByLabel) {
    RootLocale locale;
    FakeUSBRegistry registry;
    // A fake registry with no entries set stands for a failed lookup, which gives no list; an
    // empty entry list gives an empty list instead.
    EXPECT_FALSE(USBDeviceCatalog::read(registry, locale.order).has_value()); // the lookup failed
    registry.entries = std::vector<JSON>{};
    EXPECT_EQ(USBDeviceCatalog::read(registry, locale.order), std::vector<NativeUSBDevice>{});

    registry.entries = std::vector<JSON>{
        parse(R"({"idVendor": 3, "idProduct": 1, "kUSBProductString": "Hub 10"})"),
        parse(R"({"idVendor": 2, "idProduct": 1, "kUSBProductString": "Hub 2"})"),
        parse(R"({"idVendor": 4, "idProduct": 1, "kUSBSerialNumberString": "S", "kUSBProductString": "Disk"})"),
        parse(R"({"idVendor": 4, "idProduct": 1, "kUSBSerialNumberString": "S", "kUSBProductString": "Disk again"})"),
        parse(R"({"idVendor": 0, "idProduct": 1, "kUSBProductString": "A bad one"})"),
    };
    // Vendor 0 is dropped as invalid, and the two vendor 4 entries share an identity, so only one
    // of them remains.
    const auto devices = USBDeviceCatalog::read(registry, locale.order);
    ASSERT_TRUE(devices);
    std::vector<std::string> labels;
    for (const auto& device : *devices)
        labels.push_back(device.label());
    // The later entry of one identity replaces the earlier; numbers order by value.
    EXPECT_EQ(labels, (std::vector<std::string>{"Disk again \u00B7 S", "Hub 2 \u00B7 any matching model",
                                                "Hub 10 \u00B7 any matching model"}));
}

TEST(AudioOutputCatalog, ListsOutputDevicesByNameThenUID) {
    RootLocale locale;
    FakeAudioObjects audio;
    // The third value is the output stream count. A device is listed only with at least one output
    // stream and a non-empty uid, so 14, 15, 16 and 18 are dropped. Device 17, with no name, is
    // listed as Audio output.
    audio.deviceList = std::map<AudioObjectID, FakeAudioObjects::Device>{
        {10, {"speakers-10", "Speakers 10", 2}},
        {11, {"speakers-2", "Speakers 2", 1}},
        {12, {"b-same", "Same", 1}},
        {13, {"a-same", "Same", 1}},
        {14, {"microphone", "Microphone", 0}},       // input only
        {15, {"", "No identifier", 1}},              // empty uid
        {16, {std::nullopt, "No uid property", 1}},  // no uid at all
        {17, {"unnamed", std::nullopt, 1}},          // no name property
        {18, {"streams-unknown", "Unknown", std::nullopt}},
    };
    const auto outputs = AudioOutputCatalog::read(audio, locale.order);
    ASSERT_TRUE(outputs);
    // Sorted by name with digits by value, so Speakers 2 precedes Speakers 10; tied names go by
    // uid, so a-same precedes b-same.
    EXPECT_EQ(*outputs, (std::vector<NativeAudioOutput>{{"unnamed", "Audio output"},
                                                        {"a-same", "Same"},
                                                        {"b-same", "Same"},
                                                        {"speakers-2", "Speakers 2"},
                                                        {"speakers-10", "Speakers 10"}}));
    // With no readable device list the read fails as a whole rather than giving an empty list.
    audio.deviceList.reset();
    EXPECT_FALSE(AudioOutputCatalog::read(audio, locale.order).has_value());
}

TEST(AudioOutputCatalog, DefaultUIDNeedsADefaultDevice) {
    FreshSimulatedMac simulated;
    FakeAudioObjects audio;
    audio.deviceList = std::map<AudioObjectID, FakeAudioObjects::Device>{{10, {"speakers", "Speakers", 1}}};
    // defaultUID needs a readable, nonzero default whose uid can be read; each later assignment
    // breaks one of these in turn.
    audio.defaultDevice = 10;
    EXPECT_EQ(AudioOutputCatalog::defaultUID(audio), "speakers");
    audio.defaultDevice = 0; // no default output
    EXPECT_FALSE(AudioOutputCatalog::defaultUID(audio).has_value());
    audio.defaultDevice.reset(); // unreadable
    EXPECT_FALSE(AudioOutputCatalog::defaultUID(audio).has_value());
    audio.defaultDevice = 11; // a device without a uid
    EXPECT_FALSE(AudioOutputCatalog::defaultUID(audio).has_value());
}
