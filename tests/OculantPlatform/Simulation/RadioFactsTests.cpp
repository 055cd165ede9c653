/*
 * Checks that SimulatedWiFi and SimulatedBluetooth values come back equal after toJSON then
 * fromJSON. It also checks that fromJSON throws JSONDecodeError on fields out of range, of the
 * wrong type, missing or extra.
 */
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedBluetooth.h"
#include "OculantPlatform/Simulation/SimulatedWiFi.h"

#include <gtest/gtest.h>

using namespace oculant;

TEST(RadioFacts, RoundTripAndStrictDecoding) {
    SimulatedWiFi wifi;
    // A null request also has to survive the round trip.
    wifi.request.reset();
    // The SSID bytes include 0x00 and 0xFF. en1 has an empty SSID, which is not the same as no
    // SSID.
    wifi.interfaces = std::vector{SimulatedWiFi::Interface{"en0", false, std::vector<std::uint8_t>{0x00, 0xFF}},
                                  SimulatedWiFi::Interface{"en1", true, std::vector<std::uint8_t>{}}};
    EXPECT_EQ(SimulatedWiFi::fromJSON(wifi.toJSON()), wifi);
    // Each byte becomes two lowercase hex digits: {0x00, 0xFF} gives "00ff".
    EXPECT_EQ(wifi.toJSON()["interfaces"][0]["ssid"], "00ff");
    // A null interface list round-trips as well.
    wifi.interfaces.reset();
    EXPECT_EQ(SimulatedWiFi::fromJSON(wifi.toJSON()), wifi);

    SimulatedBluetooth bluetooth;
    bluetooth.devices = {{"not checked here", std::nullopt, true}};
    EXPECT_EQ(SimulatedBluetooth::fromJSON(bluetooth.toJSON()), bluetooth);

    // Rejected in order: authorization 5, request -1, a number where a bool belongs, odd-length
    // hex, non-hex digits, an empty interface name, no interfaces key at all, and an extra key.
    const std::vector<std::string> badWiFi{
        R"({"locationServices":true,"authorization":5,"request":null,"interfaces":[]})",
        R"({"locationServices":true,"authorization":0,"request":-1,"interfaces":[]})",
        R"({"locationServices":1,"authorization":0,"request":null,"interfaces":[]})",
        R"({"locationServices":true,"authorization":0,"request":null,"interfaces":[{"name":"en0","power":true,"ssid":"abc"}]})",
        R"({"locationServices":true,"authorization":0,"request":null,"interfaces":[{"name":"en0","power":true,"ssid":"zz"}]})",
        R"({"locationServices":true,"authorization":0,"request":null,"interfaces":[{"name":"","power":true,"ssid":null}]})",
        R"({"locationServices":true,"authorization":0,"request":null})",
        R"({"locationServices":true,"authorization":0,"request":null,"interfaces":[],"extra":1})",
    };
    for (const auto& text : badWiFi)
        EXPECT_THROW(SimulatedWiFi::fromJSON(parseJSON(text)), JSONDecodeError) << text;
    // Rejected in order: authorization 4, state 6, request 4, devices null (unlike Wi-Fi's
    // interfaces, it must be a list), and a device with no connected key.
    const std::vector<std::string> badBluetooth{
        R"({"authorization":4,"state":5,"request":null,"devices":[]})",
        R"({"authorization":3,"state":6,"request":null,"devices":[]})",
        R"({"authorization":3,"state":5,"request":4,"devices":[]})",
        R"({"authorization":3,"state":5,"request":null,"devices":null})",
        R"({"authorization":3,"state":5,"request":null,"devices":[{"address":"a","name":null}]})",
    };
    for (const auto& text : badBluetooth)
        EXPECT_THROW(SimulatedBluetooth::fromJSON(parseJSON(text)), JSONDecodeError) << text;
}
