/*
 * Drives the built oculant-sim binary through its wifi and bluetooth verbs against a fresh
 * simulated Mac. After each command it checks the exit status and the sorted compact JSON of that
 * group's fact file. RadioMac lays the root out with init when it is made, and adds --root to
 * every later command. runSteps walks a table in order, so each expected value carries every
 * earlier change. A refused step expects the file exactly as the step before left it.
 */
#include "OculantPlatform/Foundation/JSONValue.h"

#include "support/Subprocess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::TempDir;

namespace {

struct RadioMac {
    TempDir scratch;
    // Declared after scratch so that scratch already exists when this initialiser runs; swapping
    // the two members would read an unconstructed TempDir.
    std::filesystem::path root = scratch / "mac";

    // EXPECT rather than ASSERT: a failed init is reported, and the test body still runs.
    RadioMac() { EXPECT_EQ(run({"init", root.string()}).exitStatus, 0); }

    test::ProcessResult run(std::vector<std::string> arguments) const {
        // init takes its root as a positional argument, so --root is put in front of every other
        // verb only; front() needs at least one argument.
        if (arguments.front() != "init")
            arguments.insert(arguments.begin(), {"--root", root.string()});
        // The OCULANT_SIM_ROOT entry is given no value, leaving the choice of Mac to the --root
        // argument alone.
        return test::runProcess(std::filesystem::path(OCULANT_TEST_BUILD_DIR) / "bin/oculant-sim", arguments,
                                test::environmentWith({{"OCULANT_SIM_ROOT", std::nullopt}}));
    }
    std::string fact(const std::string& group) const {
        const auto file = root / "facts" / (group + ".json");
        // A group the tool never wrote reads as "", which is how a step can expect "no file yet".
        if (!std::filesystem::exists(file))
            return "";
        // Parsing and writing back with sorted keys makes the comparison ignore the tool's own key
        // order and spacing. Turning escapeSlashes off keeps any '/' in a value literal in the
        // expected strings.
        return writeJSON(parseJSON(test::readFile(file)), {.sortKeys = true, .escapeSlashes = false});
    }
};

struct Step {
    std::vector<std::string> arguments;
    int status;
    std::string value; // the file's compact JSON afterwards
};

// Each step's arguments are joined with spaces only to label failure messages; the arguments
// themselves go to the process unchanged.
void runSteps(const RadioMac& mac, const std::string& group, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        const auto result = mac.run(step.arguments);
        std::string line;
        for (const auto& argument : step.arguments)
            line += argument + " ";
        EXPECT_EQ(result.exitStatus, step.status) << line << ": " << result.standardError;
        // Checked on failing steps too, which is how a refused command is shown to leave the file
        // untouched.
        EXPECT_EQ(mac.fact(group), step.value) << line;
    }
}

} // namespace

TEST(OculantSimRadio, WiFiVerbs) {
    RadioMac mac;
    // The group has no file until a wifi verb writes one.
    EXPECT_EQ(mac.fact("wifi"), "") << "init leaves Wi-Fi to Linux";
    // Builds the expected object with its keys in sorted order, so it matches what fact() writes.
    const auto wifi = [](std::string authorization, std::string interfaces, std::string services,
                         std::string request) {
        return R"({"authorization":)" + authorization + R"(,"interfaces":)" + interfaces +
               R"(,"locationServices":)" + services + R"(,"request":)" + request + "}";
    };
    // The first verb writes the whole fact: one default interface with no SSID, location services
    // on and request 3, along with the authorization it sets.
    const std::string en0 = R"({"name":"en0","power":true,"ssid":null})";
    // join without --interface sets en0's SSID, stored as hex of the SSID's bytes.
    const std::string home = R"({"name":"en0","power":true,"ssid":"486f6d65"})";
    // With --hex the SSID is taken as already hex, and --interface adds en1 after en0.
    const std::string en1 = R"({"name":"en1","power":true,"ssid":"ff00"})";
    const std::string en1Off = R"({"name":"en1","power":false,"ssid":"ff00"})";
    // leave with no --interface clears only en0's SSID. request-answer none stores null. An
    // unknown authorization word, or a non-hex SSID given with --hex, exits 2 and changes nothing.
    // interfaces none turns the whole list into null. authorization always stores 3 where
    // when-in-use stored 4.
    runSteps(mac, "wifi",
             {
                 {{"wifi", "authorization", "when-in-use"}, 0, wifi("4", "[" + en0 + "]", "true", "3")},
                 {{"wifi", "join", "Home"}, 0, wifi("4", "[" + home + "]", "true", "3")},
                 {{"wifi", "join", "ff00", "--hex", "--interface", "en1"}, 0,
                  wifi("4", "[" + home + "," + en1 + "]", "true", "3")},
                 {{"wifi", "power", "off", "--interface", "en1"}, 0,
                  wifi("4", "[" + home + "," + en1Off + "]", "true", "3")},
                 {{"wifi", "leave"}, 0, wifi("4", "[" + en0 + "," + en1Off + "]", "true", "3")},
                 {{"wifi", "request-answer", "none"}, 0, wifi("4", "[" + en0 + "," + en1Off + "]", "true", "null")},
                 {{"wifi", "location-services", "off"}, 0,
                  wifi("4", "[" + en0 + "," + en1Off + "]", "false", "null")},
                 {{"wifi", "authorization", "sometimes"}, 2,
                  wifi("4", "[" + en0 + "," + en1Off + "]", "false", "null")},
                 {{"wifi", "join", "zz", "--hex"}, 2, wifi("4", "[" + en0 + "," + en1Off + "]", "false", "null")},
                 {{"wifi", "interfaces", "none"}, 0, wifi("4", "null", "false", "null")},
                 {{"wifi", "authorization", "always"}, 0, wifi("3", "null", "false", "null")},
             });
}

TEST(OculantSimRadio, BluetoothVerbs) {
    RadioMac mac;
    // Like Wi-Fi, the group has no file until a bluetooth verb writes one.
    EXPECT_EQ(mac.fact("bluetooth"), "") << "init leaves Bluetooth to Linux";
    // Keys in sorted order to match fact().
    const auto bluetooth = [](std::string authorization, std::string devices, std::string request,
                              std::string state) {
        return R"({"authorization":)" + authorization + R"(,"devices":)" + devices + R"(,"request":)" + request +
               R"(,"state":)" + state + "}";
    };
    const std::string off = R"([{"address":"AA:BB:CC:DD:EE:01","connected":false,"name":"Headphones"}])";
    const std::string on = R"([{"address":"AA:BB:CC:DD:EE:01","connected":true,"name":"Headphones"}])";
    // pair adds the device disconnected. connect to an address that was never paired exits 1. An
    // unknown state word exits 2. unpair leaves an empty list rather than null. The other fields
    // keep their values across every step.
    runSteps(mac, "bluetooth",
             {
                 {{"bluetooth", "pair", "AA:BB:CC:DD:EE:01", "--name", "Headphones"}, 0,
                  bluetooth("0", off, "3", "5")},
                 {{"bluetooth", "connect", "AA:BB:CC:DD:EE:01"}, 0, bluetooth("0", on, "3", "5")},
                 {{"bluetooth", "connect", "aa:bb:cc:dd:ee:02"}, 1, bluetooth("0", on, "3", "5")},
                 {{"bluetooth", "state", "off"}, 0, bluetooth("0", on, "3", "4")},
                 {{"bluetooth", "authorization", "allowed"}, 0, bluetooth("3", on, "3", "4")},
                 {{"bluetooth", "request-answer", "denied"}, 0, bluetooth("3", on, "2", "4")},
                 {{"bluetooth", "disconnect", "AA:BB:CC:DD:EE:01"}, 0, bluetooth("3", off, "2", "4")},
                 {{"bluetooth", "state", "sideways"}, 2, bluetooth("3", off, "2", "4")},
                 {{"bluetooth", "unpair", "AA:BB:CC:DD:EE:01"}, 0, bluetooth("3", "[]", "2", "4")},
             });
}
