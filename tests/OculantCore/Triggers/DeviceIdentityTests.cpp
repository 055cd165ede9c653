/*
 * Tests the two device identities used by triggers. BluetoothDeviceIdentity parses six two-digit
 * hex groups with one consistent separator into lowercase colon form. It refuses the all-zero and
 * all-ones addresses, and its JSON form is that single string. USBDeviceIdentity holds a vendor
 * ID, a product ID and an optional serial number; it checks their ranges, matches observed devices
 * and writes compact JSON.
 */
#include "OculantCore/Triggers/BluetoothDeviceIdentity.h"
#include "OculantCore/Triggers/USBDeviceIdentity.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <gtest/gtest.h>

using namespace oculant;

// Equality compares the normalised address, so dashed and colon forms of the same device are
// equal.
TEST(BluetoothDeviceIdentity, NormalisesAddresses) {
    const auto dashed = BluetoothDeviceIdentity::from("AA-BB-CC-DD-EE-0F");
    const auto colons = BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:0f");
    ASSERT_TRUE(dashed && colons);
    EXPECT_EQ(dashed->address(), "aa:bb:cc:dd:ee:0f");
    EXPECT_EQ(*dashed, *colons);
    EXPECT_EQ(BluetoothDeviceIdentity::from("00:00:00:00:00:01")->address(), "00:00:00:00:00:01");

    // Refused: mixed separators, missing separators, the wrong group count or width, surrounding
    // spaces, non-hex digits and signs.
    for (const char* bad : {"00:00:00:00:00:00", "FF:FF:FF:FF:FF:FF", "ff-ff-ff-ff-ff-ff", "aabbccddeeff",
                            "aa:bb:cc:dd:ee", "aa:bb:cc:dd:ee:ff:00", "a:bb:cc:dd:ee:ff", "aa::cc:dd:ee:ff",
                            " aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff ", "aa:bb:cc:dd:ee:gg",
                            "aa-bb:cc:dd:ee:ff", "aaa:bb:cc:dd:ee:f", "", "+a:bb:cc:dd:ee:ff"})
        EXPECT_FALSE(BluetoothDeviceIdentity::from(bad).has_value()) << bad;
}

// Decoding normalises as from does. A string that is not an address, or a JSON value that is not a
// string, throws JSONDecodeError.
TEST(BluetoothDeviceIdentity, JSONIsOneString) {
    const auto identity = BluetoothDeviceIdentity::fromJSON(JSON("AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(identity.toJSON(), JSON("aa:bb:cc:dd:ee:ff"));
    try {
        BluetoothDeviceIdentity::fromJSON(JSON("not an address"));
        FAIL() << "decoded a bad address";
    } catch (const JSONDecodeError& error) {
        EXPECT_STREQ(error.what(), "Invalid Bluetooth address.");
    }
    EXPECT_THROW(BluetoothDeviceIdentity::fromJSON(JSON::object()), JSONDecodeError);
}

// Vendor IDs run from 1 to 65535 and product IDs from 0 to 65535. A serial number, when present,
// must have 1 to 1024 characters, must not be blank and must not contain a NUL byte; surrounding
// spaces are allowed and kept.
TEST(USBDeviceIdentity, Validity) {
    struct Case {
        USBDeviceIdentity identity;
        bool valid;
    };
    const Case cases[] = {
        {{1, 0, std::nullopt}, true},
        {{65535, 65535, "A1"}, true},
        {{0, 1, std::nullopt}, false},
        {{65536, 1, std::nullopt}, false},
        {{1, -1, std::nullopt}, false},
        {{1, 65536, std::nullopt}, false},
        {{1, 1, std::string("  \n")}, false},
        {{1, 1, std::string("")}, false},
        {{1, 1, std::string(1024, 'x')}, true},
        {{1, 1, std::string(1025, 'x')}, false},
        {{1, 1, std::string("A\0B", 3)}, false},
        {{1, 1, std::string(" A1 ")}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.identity.isValid(), c.valid) << c.identity.vendorID << " " << c.identity.productID;
        // An invalid identity matches nothing, not even itself.
        EXPECT_EQ(c.identity.matches(c.identity), c.valid);
    }
}

// Vendor and product must match exactly. A rule without a serial accepts any valid observed serial
// or none. A rule with a serial needs the observed serial to be present and equal, case included.
TEST(USBDeviceIdentity, Matching) {
    const USBDeviceIdentity anyUnit{0x05AC, 0x12A8, std::nullopt};
    const USBDeviceIdentity unitA1{0x05AC, 0x12A8, "A1"};
    EXPECT_TRUE(anyUnit.matches({0x05AC, 0x12A8, std::nullopt}));
    EXPECT_TRUE(anyUnit.matches({0x05AC, 0x12A8, "ZZ9"}));
    EXPECT_FALSE(anyUnit.matches({0x05AC, 0x12A9, std::nullopt}));
    EXPECT_FALSE(anyUnit.matches({0x05AD, 0x12A8, std::nullopt}));
    EXPECT_TRUE(unitA1.matches({0x05AC, 0x12A8, "A1"}));
    EXPECT_FALSE(unitA1.matches({0x05AC, 0x12A8, "a1"}));
    EXPECT_FALSE(unitA1.matches({0x05AC, 0x12A8, std::nullopt}));
    // A device reporting a blank serial number is not a valid observation.
    EXPECT_FALSE(anyUnit.matches({0x05AC, 0x12A8, " "}));
}

// An absent serial number is left out of the JSON rather than written as null.
TEST(USBDeviceIdentity, JSONForm) {
    EXPECT_EQ(writeJSON(USBDeviceIdentity{1452, 4776, std::nullopt}.toJSON()),
              R"({"vendorID":1452,"productID":4776})");
    EXPECT_EQ(writeJSON(USBDeviceIdentity{1452, 4776, "A1"}.toJSON()),
              R"({"vendorID":1452,"productID":4776,"serialNumber":"A1"})");
    // No range limits on decoding; null reads as no serial number.
    EXPECT_EQ(
        USBDeviceIdentity::fromJSON(parseJSON(R"({"vendorID":0,"productID":70000,"serialNumber":null})")),
        (USBDeviceIdentity{0, 70000, std::nullopt}));
    // A missing productID, or one given as a string, makes decoding throw.
    EXPECT_THROW(USBDeviceIdentity::fromJSON(parseJSON(R"({"vendorID":1})")), JSONDecodeError);
    EXPECT_THROW(USBDeviceIdentity::fromJSON(parseJSON(R"({"vendorID":1,"productID":"2"})")),
                 JSONDecodeError);
}
