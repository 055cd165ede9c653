/*
 * Checks how a single trigger criterion and a whole rule are matched against a snapshot of
 * TriggerInputs, and how address ranges and volume paths are parsed and normalised. The `matches`
 * helper wraps one criterion in a rule and evaluates it at a fixed instant with the New York
 * calendar, so every test differs only in the criterion and the inputs. Table-driven cases carry a
 * label that is streamed into each expectation, so a failure names its case. The tests cover an
 * empty snapshot, set-based subjects, numeric thresholds and their edges, address ranges, and
 * rule-level validity.
 */
#include "OculantCore/Triggers/AddressRange.h"
#include "OculantCore/Triggers/TriggerRule.h"

#include "TriggerTestSupport.h"

#include <cmath>
#include <limits>

using namespace oculant;
using oculant::test::at;

namespace {

using C = TriggerCriterion;
// Fixed evaluation instant shared by every test here; in these tests only the schedule criteria
// depend on it.
const Date monday10 = at("2026-06-01T10:00:00-04:00");

// The rule gets a non-blank name so that rule validity never decides the outcome; only the
// criterion does.
bool matches(const C& criterion, const TriggerInputs& inputs, Date now = monday10) {
    return TriggerRule("Rule", {criterion}).matches(inputs, now, test::newYork());
}

} // namespace

// A default-constructed TriggerInputs has every subject absent, so only criteria that need no
// measurement can match.
TEST(TriggerMatching, EmptySnapshotMatchesOnlyExternalPowerAndOpenSchedules) {
    const TriggerInputs empty;
    // With nothing reported, the snapshot reads as not on battery, so Power{false} matches and
    // Power{true} does not.
    EXPECT_TRUE(matches(C::Power{false}, empty));
    EXPECT_FALSE(matches(C::Power{true}, empty));
    // Schedules read only the instant and the calendar: weekday 2 covers monday10 and weekday 3
    // does not.
    EXPECT_TRUE(matches(C::Schedule{{{2}, 540, 1020}}, empty));
    EXPECT_FALSE(matches(C::Schedule{{{3}, 540, 1020}}, empty));

    const auto pods = *BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:ff");
    const std::vector<C> neverMatching = {
        C::Application{"com.example.App", false},
        C::Process{"make"},
        C::ProcessInstance{{10, 20}},
        C::Battery{0, 100},
        C::Displays{0, 0, false},
        C::Displays{0, 0, true},
        C::Mirrored{false},
        C::Mirrored{true},
        C::Network{"0.0.0.0/0"},
        C::Gateway{"::/0"},
        C::DNS{"0.0.0.0/0"},
        C::WiFi{{'a'}},
        C::Volume{"/"},
        C::AudioOutput{"BuiltIn", "Speakers"},
        C::USB{{1, 1, std::nullopt}, "Dock"},
        C::Bluetooth{pods, "Pods"},
    };
    // The kind's raw value labels whichever criterion unexpectedly matched.
    for (const auto& criterion : neverMatching)
        EXPECT_FALSE(matches(criterion, empty)) << C::rawValue(criterion.kind());
    // A zero threshold fails in both directions: an absent measurement never compares as at least
    // or at most anything.
    for (bool atLeast : {true, false}) {
        EXPECT_FALSE(matches(C::CPU{0, atLeast}, empty));
        EXPECT_FALSE(matches(C::NetworkThroughput{0, atLeast}, empty));
        EXPECT_FALSE(matches(C::DiskThroughput{0, atLeast}, empty));
        EXPECT_FALSE(matches(C::Idle{0, atLeast}, empty));
    }
}

TEST(TriggerMatching, ApplicationsProcessesAndDevices) {
    TriggerInputs in;
    in.applications = {"com.example.Editor", "com.example.Mail"};
    // The second name is the composed form of "Café"; a criterion in decomposed form must still
    // find it.
    in.processNames = {"make", "Caf\xC3\xA9"};
    in.processInstances = {{42, 1000}};
    // Stored through standardizedVolumePath, so the volume criteria below can match after their
    // own paths are normalised the same way.
    in.mountedVolumes = std::set<std::string>{standardizedVolumePath("/Volumes/Backup/")};
    in.audioOutputUID = "BuiltIn";
    // One device reports a serial and one does not, so serial matching can be tested both ways.
    in.usbDevices = std::set<USBDeviceIdentity>{{0x05AC, 0x12A8, "SERIAL"}, {0x046D, 0xC077, std::nullopt}};
    in.connectedBluetoothDevices =
        std::set<BluetoothDeviceIdentity>{*BluetoothDeviceIdentity::from("AA-BB-CC-DD-EE-FF")};
    // SSIDs are raw byte vectors, not text, so a byte that is not UTF-8 must compare exactly.
    in.wifiSSIDs = std::set<std::vector<std::uint8_t>>{{'H', 'o', 'm', 'e', 0xFF}};

    struct Case {
        const char* label;
        C criterion;
        bool expected;
    };
    // Process names are case-sensitive but compared under canonical equivalence. An instance needs
    // both pid and start time, so a reused pid does not match. Audio compares only the UID, never
    // the label. A USB criterion without a serial matches any unit, while a serial is compared
    // exactly and fails on a device that reports none. Bluetooth addresses in dash or colon form
    // name the same device. WiFi needs the whole byte sequence, so a prefix fails.
    const Case cases[] = {
        {"running app", C::Application{"com.example.Editor", false}, true},
        {"app not running", C::Application{"com.example.Other", false}, false},
        {"frontmost absent", C::Application{"com.example.Editor", true}, false},
        {"process", C::Process{"make"}, true},
        {"process other case", C::Process{"Make"}, false},
        {"process decomposed name", C::Process{"Cafe\xCC\x81"}, true},
        {"instance", C::ProcessInstance{{42, 1000}}, true},
        {"instance with reused pid", C::ProcessInstance{{42, 1001}}, false},
        {"volume", C::Volume{"/Volumes/Backup"}, true},
        {"volume trailing slash", C::Volume{"/Volumes/Backup/"}, true},
        {"volume dot component", C::Volume{"/Volumes/./Backup"}, true},
        {"volume other", C::Volume{"/Volumes/Other"}, false},
        {"audio uid", C::AudioOutput{"BuiltIn", "any label"}, true},
        {"audio other uid", C::AudioOutput{"USB", "BuiltIn"}, false},
        {"usb any unit", C::USB{{0x05AC, 0x12A8, std::nullopt}, "Dock"}, true},
        {"usb serial", C::USB{{0x05AC, 0x12A8, "SERIAL"}, "Dock"}, true},
        {"usb other serial", C::USB{{0x05AC, 0x12A8, "serial"}, "Dock"}, false},
        {"usb serial on a device without one", C::USB{{0x046D, 0xC077, "X"}, "Mouse"}, false},
        {"bluetooth", C::Bluetooth{BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:ff"), "x"}, true},
        {"bluetooth other", C::Bluetooth{BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:fe"), "x"}, false},
        {"wifi bytes", C::WiFi{{'H', 'o', 'm', 'e', 0xFF}}, true},
        {"wifi prefix", C::WiFi{{'H', 'o', 'm', 'e'}}, false},
    };
    // Each expectation is tagged with its label so a failure names its case.
    for (const auto& c : cases)
        EXPECT_EQ(matches(c.criterion, in), c.expected) << c.label;

    // A frontmost-only criterion needs this bundle ID to be frontmost and also among the running
    // applications.
    in.frontmostApplication = "com.example.Editor";
    EXPECT_TRUE(matches(C::Application{"com.example.Editor", true}, in));
    // Frontmost yet not running fails, and the Editor, now running but not frontmost, fails too.
    in.frontmostApplication = "com.example.Finder"; // frontmost but not among the running ones
    EXPECT_FALSE(matches(C::Application{"com.example.Finder", true}, in));
    EXPECT_FALSE(matches(C::Application{"com.example.Editor", true}, in));
}

TEST(TriggerMatching, PowerDisplaysAndThresholds) {
    // Non-finite measurements are used to show that NaN and infinity never satisfy a threshold in
    // either direction.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        C criterion;
        std::function<void(TriggerInputs&)> set;
        bool expected;
    };
    const Case cases[] = {
        {"battery low edge", C::Battery{20, 80}, [](auto& i) { i.power.batteryPercent = 20; }, true},
        {"battery high edge", C::Battery{20, 80}, [](auto& i) { i.power.batteryPercent = 80; }, true},
        {"battery above", C::Battery{20, 80}, [](auto& i) { i.power.batteryPercent = 81; }, false},
        {"battery on mains counts", C::Battery{20, 80},
         [](auto& i) {
             // Battery percentage still counts while on external power; onBattery does not gate
             // the Battery criterion.
             i.power = {false, 50, false};
         },
         true},
        {"battery absent", C::Battery{0, 100},
         [](auto& i) {
             // A missing percentage fails even the full 0 to 100 range.
             i.power = {true, std::nullopt, false};
         },
         false},
        {"external power whatever the battery", C::Power{false}, [](auto& i) { i.power.batteryPercent = 3; },
         true},
        {"on battery", C::Power{true}, [](auto& i) { i.power.onBattery = true; }, true},
        {"one external beside built-in", C::Displays{1, 1, true},
         [](auto& i) {
             // displayCount includes built-in displays. With the flag true the range applies to
             // the external count (1 in [1, 1], a match); with it false it applies to the total
             // (2, outside [1, 1]).
             i.displayCount = 2;
             i.externalDisplayCount = 1;
         },
         true},
        {"two displays in all", C::Displays{1, 1, false},
         [](auto& i) {
             i.displayCount = 2;
             i.externalDisplayCount = 1;
         },
         false},
        {"no external display", C::Displays{0, 0, true}, [](auto& i) { i.externalDisplayCount = 0; }, true},
        {"mirroring off", C::Mirrored{false}, [](auto& i) { i.mirroredDisplays = false; }, true},
        {"mirroring on", C::Mirrored{false}, [](auto& i) { i.mirroredDisplays = true; }, false},
        {"cpu at least, equal", C::CPU{50, true}, [](auto& i) { i.cpuPercent = 50; }, true},
        {"cpu at most, equal", C::CPU{50, false}, [](auto& i) { i.cpuPercent = 50; }, true},
        {"cpu at least, below", C::CPU{50, true}, [](auto& i) { i.cpuPercent = 49.9; }, false},
        {"cpu above 100", C::CPU{50, true}, [](auto& i) { i.cpuPercent = 100.5; }, false},
        {"cpu NaN", C::CPU{50, false}, [=](auto& i) { i.cpuPercent = nan; }, false},
        {"net at least, equal", C::NetworkThroughput{100, true},
         [](auto& i) { i.networkBytesPerSecond = 100'000; }, true},
        {"net at least, below", C::NetworkThroughput{100, true},
         [](auto& i) { i.networkBytesPerSecond = 99'999.9; }, false},
        {"net at most, equal", C::NetworkThroughput{100, false},
         [](auto& i) { i.networkBytesPerSecond = 100'000; }, true},
        {"net at most, above", C::NetworkThroughput{100, false},
         [](auto& i) { i.networkBytesPerSecond = 100'000.1; }, false},
        {"net negative", C::NetworkThroughput{100, false}, [](auto& i) { i.networkBytesPerSecond = -1; },
         false},
        {"disk infinite", C::DiskThroughput{100, true}, [=](auto& i) { i.diskBytesPerSecond = inf; }, false},
        {"disk at least", C::DiskThroughput{0, true}, [](auto& i) { i.diskBytesPerSecond = 0; }, true},
        {"disk reads the disk figure", C::DiskThroughput{1, true},
         [](auto& i) { i.networkBytesPerSecond = 5000; }, false},
        {"idle at most from zero", C::Idle{300, false}, [](auto& i) { i.idleSeconds = 0; }, true},
        {"idle at least", C::Idle{300, true}, [](auto& i) { i.idleSeconds = 300; }, true},
        {"idle above ten years, at least", C::Idle{300, true}, [](auto& i) { i.idleSeconds = 315'576'001; },
         false},
        {"idle above ten years, at most", C::Idle{300, false}, [](auto& i) { i.idleSeconds = 315'576'001; },
         false},
    };
    // Fresh inputs per case, so one case's setter never leaks into the next.
    for (const auto& c : cases) {
        TriggerInputs inputs;
        c.set(inputs);
        EXPECT_EQ(matches(c.criterion, inputs), c.expected) << c.label;
    }
}

TEST(TriggerMatching, AddressConditions) {
    TriggerInputs in;
    // The list also holds an unparsable entry and a scoped link-local address; matching skips what
    // it cannot use and goes on to the others.
    in.addresses = {"fe80::1", "2001:db8::5", "192.168.1.77", "not an address", "fe80::2%en0"};
    in.gateways = {"::ffff:10.1.2.3"};
    in.dnsServers = {"10.200.0.1"};
    // A range without a prefix means a single address, as 2001:db8::5 shows.
    EXPECT_TRUE(matches(C::Network{"192.168.1.0/24"}, in));
    EXPECT_TRUE(matches(C::Network{"fe80::/10"}, in));
    EXPECT_TRUE(matches(C::Network{"2001:db8::5"}, in));
    EXPECT_FALSE(matches(C::Network{"192.168.2.0/24"}, in));
    EXPECT_TRUE(matches(C::DNS{"10.1.2.3/8"}, in)); // bits beyond the prefix are ignored
    // Without a prefix this is /32, an exact match, and the only DNS server is 10.200.0.1.
    EXPECT_FALSE(matches(C::DNS{"10.1.2.3"}, in));
    // An IPv4-mapped IPv6 gateway never lies in an IPv4 range.
    EXPECT_FALSE(matches(C::Gateway{"10.0.0.0/8"}, in));
    // A mapped gateway matches only an IPv6 range covering it, such as ::ffff:0:0/96.
    EXPECT_TRUE(matches(C::Gateway{"::ffff:0:0/96"}, in));

    TriggerInputs v6only;
    v6only.addresses = {"::ffff:192.168.1.77", "fe80::1"};
    EXPECT_FALSE(matches(C::Network{"192.168.1.0/24"}, v6only));
    // An invalid condition never matches.
    EXPECT_FALSE(matches(C::Network{"192.168.1.0/33"}, in));
}

// The prefix is a decimal number in range for the family; a leading sign and leading zeros are
// accepted. Whitespace, hex, scope IDs, brackets, an empty prefix, an extra slash and an
// overflowing number are refused. Without a prefix the full length applies: 32 for IPv4, 128 for
// IPv6.
TEST(AddressRange, Grammar) {
    struct Case {
        const char* text;
        std::optional<int> prefix; // nothing: refused
    };
    const Case cases[] = {
        {"10.0.0.0/8", 8},
        {"10.0.0.1", 32},
        {"10.0.0.0/0", 0},
        {"10.0.0.0/32", 32},
        {"10.0.0.0/+8", 8},
        {"10.0.0.0/-0", 0},
        {"10.0.0.0/008", 8},
        {"::/0", 0},
        {"fe80::1", 128},
        {"::ffff:1.2.3.4/96", 96},
        {"2001:db8::/128", 128},
        {"10.0.0.0/33", {}},
        {"10.0.0.0/", {}},
        {"10.0.0.0/8/8", {}},
        {"10.0.0.0/-1", {}},
        {"10.0.0.0/+", {}},
        {"10.0.0.0/ 8", {}},
        {"10.0.0.0/8 ", {}},
        {"10.0.0.0/0x8", {}},
        {"fe80::/129", {}},
        {"fe80::1%en0", {}},
        {"[fe80::1]", {}},
        {" 10.0.0.1", {}},
        {"", {}},
        {"/8", {}},
        {"10.0.0", {}},
        {"10.0.0.256", {}},
        {"1.2.3.4.5", {}},
        {"10.0.0.0/99999999999999999999", {}},
    };
    for (const auto& c : cases) {
        const auto range = AddressRange::from(c.text);
        EXPECT_EQ(range.has_value(), c.prefix.has_value()) << c.text;
        if (range && c.prefix) {
            EXPECT_EQ(range->prefixLength, *c.prefix) << c.text;
        }
    }
    // The length of 11 keeps the embedded NUL and the "/8" after it; the text is refused rather
    // than read up to the NUL.
    EXPECT_FALSE(AddressRange::from(std::string("10.0.0.1\0/8", 11)).has_value());

    const auto range = AddressRange::from("10.1.2.3/8");
    ASSERT_TRUE(range);
    // The bytes are kept as written, not masked to the prefix; containment compares only the first
    // 8 bits.
    EXPECT_EQ(range->bytes, (std::vector<std::uint8_t>{10, 1, 2, 3}));
    EXPECT_TRUE(range->contains("10.200.0.1"));
    EXPECT_FALSE(range->contains("11.0.0.1"));
    EXPECT_FALSE(range->contains("::ffff:10.1.2.3"));
    const auto odd = AddressRange::from("192.168.0.0/23");
    EXPECT_TRUE(odd->contains("192.168.1.255"));
    EXPECT_FALSE(odd->contains("192.168.2.0"));
    EXPECT_TRUE(AddressRange::from("::/0")->contains("2001:db8::1"));
    // ::/0 covers every IPv6 address but no IPv4 literal; the two families never mix in
    // containment.
    EXPECT_FALSE(AddressRange::from("::/0")->contains("1.2.3.4"));
}

// A rule matches only when every criterion matches and the rule itself is valid.
TEST(TriggerMatching, RuleNeedsValidityAndEveryCriterion) {
    TriggerInputs in;
    in.processNames = {"make"};
    in.cpuPercent = 30;
    const auto calendar = test::newYork();
    TriggerRule rule("Build", {C::Process{"make"}, C::CPU{20, true}});
    EXPECT_TRUE(rule.matches(in, monday10, calendar));
    rule.enabled = false;
    rule.pausedUntil = monday10.adding(3600);
    EXPECT_TRUE(rule.matches(in, monday10, calendar)); // enabled and pause are the evaluator's business
    rule.criteria.push_back(C::CPU{40, true});
    // The added CPU ≥ 40 fails against 30, so the rule fails even though the other two criteria
    // still hold.
    EXPECT_FALSE(rule.matches(in, monday10, calendar));
    TriggerRule blank("  ", {C::Process{"make"}});
    // A whitespace-only name makes the rule invalid, so it never matches.
    EXPECT_FALSE(blank.matches(in, monday10, calendar));
}

// Trailing and doubled slashes collapse, "." is dropped, ".." removes the component before it, and
// ".." at the root stays at "/". A relative path is returned unchanged, trailing slash included.
TEST(StandardizedVolumePath, Normalises) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Volumes/Backup/", "/Volumes/Backup"},
        {"/Volumes/./Backup", "/Volumes/Backup"},
        {"/Volumes/X/../Backup", "/Volumes/Backup"},
        {"//Volumes//Backup", "/Volumes/Backup"},
        {"/", "/"},
        {"/..", "/"},
        {"relative/", "relative/"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(standardizedVolumePath(input), expected) << input;
}
