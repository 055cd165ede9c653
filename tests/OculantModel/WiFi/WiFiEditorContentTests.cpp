/*
 * Checks the text and choices that the Wi-Fi and Bluetooth condition editors show, all produced by
 * pure functions. Table cases fix, for each permission or adapter status, its line, its optional
 * button and whether values can be read. Other cases fix how SSID bytes are measured, ordered and
 * titled. The rest fix how the Bluetooth option list treats a stored device that is absent from
 * the listed ones.
 */
#include "OculantModel/Bluetooth/BluetoothEditorContent.h"
#include "OculantModel/WiFi/WiFiEditorContent.h"

#include <gtest/gtest.h>

using namespace oculant;

namespace {

namespace W = WiFiEditorContent;
namespace B = BluetoothEditorContent;
using Bytes = std::vector<std::uint8_t>;

// SSIDs are raw bytes, so test names are given as the UTF-8 bytes of the string.
Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

} // namespace

TEST(WiFiEditorContent, EachPermissionHasItsLineButtonAndRead) {
    struct Case {
        WiFiPermission permission;
        std::string_view line;
        std::optional<W::Button> button;
        bool read;
    };
    // denied, restricted and disabled share this settings button. Only notDetermined offers the
    // request button, and only allowed can read.
    const std::optional<W::Button> open = W::Button{"Open Location settings", W::ButtonAction::openSettings};
    const Case cases[] = {
        {WiFiPermission::notDetermined, "Allow Location access to read Wi-Fi network names.",
         W::Button{"Allow Location access", W::ButtonAction::request}, false},
        {WiFiPermission::allowed, "Location access allowed.", std::nullopt, true},
        {WiFiPermission::denied, "Location access denied. Allow Oculant in Privacy & Security \u2192 Location Services.",
         open, false},
        {WiFiPermission::restricted, "Location access is restricted on this Mac.", open, false},
        {WiFiPermission::disabled, "Location Services is off. Enable it in Privacy & Security \u2192 Location Services.",
         open, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(W::permissionLine(c.permission), c.line);
        EXPECT_EQ(W::permissionButton(c.permission), c.button) << c.line;
        EXPECT_EQ(W::canRead(c.permission), c.read) << c.line;
    }
}

// The 32 limit counts encoded bytes, not characters. Eleven euro signs are 11 × 3 = 33 bytes and
// warn; dropping one with substr(3) leaves 30 and passes. 32 ASCII bytes pass, and an empty name
// gives no warning.
TEST(WiFiEditorContent, TheWarningCountsBytes) {
    struct Case {
        Bytes ssid;
        std::optional<std::string> warning;
    };
    std::string elevenEuros;
    for (int i = 0; i < 11; ++i)
        elevenEuros += "\u20ac"; // three bytes each
    const Case cases[] = {
        {Bytes(32, 'a'), std::nullopt},
        {Bytes(33, 'a'), "This name uses 33 bytes. Use at most 32."},
        {bytes(elevenEuros), "This name uses 33 bytes. Use at most 32."},
        {bytes(elevenEuros.substr(3)), std::nullopt},
        {Bytes{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(W::lengthWarning(c.ssid), c.warning) << c.ssid.size();
}

TEST(WiFiEditorContent, NamesAreInUnsignedByteOrderPrefixFirst) {
    // The case and byte values are mixed so that the expected order below can only come from
    // comparing unsigned bytes.
    const WiFiCatalog::SSIDs names{bytes("office"), bytes("Office-5G"), bytes("Office"), Bytes{0xff, 'a'}, bytes("Z")};
    // Unsigned byte order puts 'O' (0x4F) and 'Z' (0x5A) before 'o' (0x6F), a prefix before its
    // longer names, and 0xff last.
    EXPECT_EQ(W::nameOrder(names), (std::vector<Bytes>{bytes("Office"), bytes("Office-5G"), bytes("Z"), bytes("office"),
                                                       Bytes{0xff, 'a'}}));
    EXPECT_EQ(W::useTitle(bytes("Office")), "Use Office");
    // Bytes that are not valid UTF-8 are titled in hex: 0xff followed by 'a' (0x61) gives 0xff61.
    EXPECT_EQ(W::useTitle(Bytes{0xff, 'a'}), "Use SSID 0xff61");
}

TEST(BluetoothEditorContent, EachStatusHasItsLineButtonAndRefresh) {
    struct Case {
        BluetoothStatus status;
        std::string_view line;
        std::optional<B::Button> button;
        bool read;
    };
    // denied and restricted share the privacy button; poweredOff gets the Bluetooth settings
    // button instead. Only poweredOn can read.
    const B::Button privacy{"Open Bluetooth privacy settings", B::ButtonAction::openPrivacySettings};
    const Case cases[] = {
        {BluetoothStatus::notDetermined, "Allow Bluetooth access to choose a paired device.",
         B::Button{"Allow Bluetooth access", B::ButtonAction::request}, false},
        {BluetoothStatus::denied, "Bluetooth access denied. Allow Oculant in Privacy & Security \u2192 Bluetooth.", privacy,
         false},
        {BluetoothStatus::restricted, "Bluetooth access is restricted on this Mac.", privacy, false},
        {BluetoothStatus::unknown, "Checking Bluetooth availability\u2026", std::nullopt, false},
        {BluetoothStatus::resetting, "Bluetooth is restarting. Device conditions are waiting.", std::nullopt, false},
        {BluetoothStatus::unsupported, "Bluetooth isn't available on this Mac.", std::nullopt, false},
        {BluetoothStatus::poweredOff, "Bluetooth is off. Turn it on to use device conditions.",
         B::Button{"Open Bluetooth settings", B::ButtonAction::openBluetoothSettings}, false},
        {BluetoothStatus::poweredOn, "Bluetooth access allowed.", std::nullopt, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(B::statusLine(c.status), c.line);
        EXPECT_EQ(B::statusButton(c.status), c.button) << c.line;
        EXPECT_EQ(B::canRead(c.status), c.read) << c.line;
    }
    EXPECT_EQ(B::privacySettingsURL, "x-apple.systempreferences:com.apple.preference.security?Privacy_Bluetooth");
    EXPECT_EQ(B::bluetoothSettingsURL, "x-apple.systempreferences:com.apple.BluetoothSettings");
}

TEST(BluetoothEditorContent, OptionsLeadWithTheStoredDeviceOnlyWhenItIsNotListed) {
    const auto headphones = *BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:01");
    const auto keyboard = *BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:02");
    const std::vector<NativeBluetoothDevice> devices{{keyboard, "Keyboard", true}, {headphones, "Phones", false}};
    using O = B::Option;
    // With no stored device, a placeholder holding no identity comes first. Then each listed
    // device follows as name · address and its connection state, in list order.
    EXPECT_EQ(B::options(std::nullopt, "", devices),
              (std::vector<O>{{"Choose a paired device", std::nullopt},
                              {"Keyboard \u00b7 aa:bb:cc:dd:ee:02 (connected)", keyboard},
                              {"Phones \u00b7 aa:bb:cc:dd:ee:01 (not connected)", headphones}}));
    // The stored device is among the listed ones, so neither a placeholder nor a leading entry is
    // added: just the two devices.
    EXPECT_EQ(B::options(headphones, "Old phones", devices).size(), 2u);
    const auto gone = *BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:03");
    // A stored device that is not listed leads under its stored name, marked unavailable.
    EXPECT_EQ(B::options(gone, "Speaker", {}),
              (std::vector<O>{{"Speaker \u00b7 aa:bb:cc:dd:ee:03 (unavailable)", gone}}));

    // Choosing goes by address; the leading option and unlisted identities choose nothing.
    EXPECT_EQ(B::chosen(headphones, devices), devices[1]);
    EXPECT_EQ(B::chosen(gone, devices), std::nullopt);
    EXPECT_EQ(B::chosen(std::nullopt, devices), std::nullopt);

    // When powered on, the read-failure flag wins over the empty-list flag. With neither flag set,
    // or when powered off, no list line is shown.
    EXPECT_EQ(B::listLine(BluetoothStatus::poweredOn, true, true), B::readFailedLine);
    EXPECT_EQ(B::listLine(BluetoothStatus::poweredOn, false, true), B::noDevicesLine);
    EXPECT_EQ(B::listLine(BluetoothStatus::poweredOn, false, false), std::nullopt);
    EXPECT_EQ(B::listLine(BluetoothStatus::poweredOff, false, true), std::nullopt);
}
