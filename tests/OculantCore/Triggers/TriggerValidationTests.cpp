/*
 * Checks trigger validation through two tables, one for whole rules and one for single criteria.
 * The rule table pins both the message a rule returns and which check wins when several fail:
 * name, then criteria count, then delays, then criterion conditions. The criterion table takes
 * each kind to just inside and just past its limits. Each case streams its label into the failure
 * output, so a broken row is named.
 */
#include "OculantCore/Triggers/TriggerRule.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace oculant;

namespace {

using C = TriggerCriterion;
// A criterion with no limits to break, used wherever a case needs a valid filler.
const C power = C::Power{false};

// Builds a rule with one valid criterion and zero delays by default, so each case changes only the
// field it is testing.
TriggerRule rule(std::string name, std::vector<C> criteria = {power}, double dwell = 0, double grace = 0) {
    TriggerRule r(std::move(name), std::move(criteria));
    r.dwellSeconds = dwell;
    r.graceSeconds = grace;
    return r;
}

// Concatenates count copies of piece; used to build names whose byte length and character count
// differ.
std::string repeated(const std::string& piece, int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += piece;
    return s;
}

} // namespace

TEST(TriggerValidation, RuleChecksRunInOrder) {
    const std::string name(TriggerRuleMessages::name);
    const std::string count(TriggerRuleMessages::criteriaCount);
    const std::string delays(TriggerRuleMessages::delays);
    const std::string conditions(TriggerRuleMessages::conditions);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* label;
        TriggerRule rule;
        // nullopt means the rule is expected to be valid.
        std::optional<std::string> message;
    };
    // Blank-only names fail, yet blanks still count toward a 100-character limit counted in
    // user-perceived characters. Names are also capped in bytes: 100 three-byte accented letters
    // pass, while "a" plus 4100 two-byte marks is one character of 8201 bytes and fails. Criteria
    // must number 1 to 12, and each delay must be a finite value from 0 to 3600 seconds.
    const Case cases[] = {
        {"valid", rule("Build"), std::nullopt},
        {"blank name", rule(" "), name},
        {"newlines and no-break space", rule("\n\t\xC2\xA0\xE2\x80\xA8"), name},
        {"empty name", rule(""), name},
        {"100 characters", rule(std::string(100, 'x')), std::nullopt},
        {"100 user-perceived characters", rule(repeated("e\xCC\x81", 100)), std::nullopt},
        {"101 characters with blanks", rule(" " + std::string(99, 'x') + " "), name},
        {"blanks around a word", rule(" Build "), std::nullopt},
        {"100 four-byte characters", rule(repeated("\xF0\x9F\x91\x8D", 100)), std::nullopt},
        {"one character past 8 KiB", rule("a" + repeated("\xCC\x81", 4100)), name},
        {"a word and a character past 8 KiB", rule("Build " + repeated("\xCC\x81", 4100)), name},
        {"bad name wins over no criteria", rule(" ", {}), name},
        {"no criteria", rule("R", {}), count},
        {"12 criteria", rule("R", std::vector<C>(12, power)), std::nullopt},
        {"13 criteria wins over delays", rule("R", std::vector<C>(13, power), 5000), count},
        {"delays at the bounds", rule("R", {power}, 3600, 0), std::nullopt},
        {"negative grace", rule("R", {power}, 0, -0.5), delays},
        {"grace above", rule("R", {power}, 0, 3600.5), delays},
        {"infinite dwell", rule("R", {power}, inf, 0), delays},
        {"NaN grace", rule("R", {power}, 0, std::nan("")), delays},
        {"delays win over conditions", rule("R", {C::CPU{101, true}}, -1), delays},
        {"invalid condition", rule("R", {power, C::CPU{101, true}}), conditions},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule.validationMessage(), c.message) << c.label;

    // Fields that validation does not look at.
    auto paused = rule("R");
    // Disabled, with a negative pause date and every option flag set, the rule must still
    // validate, so these fields stay outside validation.
    paused.enabled = false;
    paused.pausedUntil = Date{-1e6};
    paused.closedLid = paused.displayAwake = paused.lowPowerOverride = true;
    EXPECT_FALSE(paused.validationMessage().has_value());
}

TEST(TriggerValidation, CriterionLimits) {
    // USB criteria take an identity and a name, so this wraps both into a criterion for the table.
    const auto usb = [](USBDeviceIdentity device, std::string name) {
        return C(C::USB{std::move(device), std::move(name)});
    };
    // A Bluetooth identity parsed from an address string, shared by the Bluetooth rows.
    const auto pods = BluetoothDeviceIdentity::from("aa:bb:cc:dd:ee:ff");
    struct Case {
        const char* label;
        C criterion;
        bool valid;
    };
    // Each row sits at or just past a limit. Application ids must be non-empty and shorter than
    // 256, process names at most 1024, and volume paths absolute, free of NUL and shorter than
    // 1025. Wi-Fi names take 1 to 32 bytes, network prefixes allow one slash and no /33 on IPv4,
    // and idle times go up to 315,576,000 seconds, ten years of 365.25 days. Blanks pass for
    // application and process names but not for audio or USB fields.
    const Case cases[] = {
        {"application", C::Application{"com.example.App", true}, true},
        {"application of blanks", C::Application{"  ", false}, true},
        {"application empty", C::Application{"", false}, false},
        {"application 256", C::Application{std::string(256, 'a'), false}, false},
        {"process blank", C::Process{" "}, true},
        {"process empty", C::Process{""}, false},
        {"process 1024", C::Process{std::string(1024, 'p')}, true},
        {"process 1025", C::Process{std::string(1025, 'p')}, false},
        {"instance", C::ProcessInstance{{1, 1}}, true},
        {"instance pid 0", C::ProcessInstance{{0, 1}}, false},
        {"instance start 0", C::ProcessInstance{{1, 0}}, false},
        {"schedule", C::Schedule{{{2}, 540, 1020}}, true},
        {"schedule empty", C::Schedule{{{}, 540, 1020}}, false},
        {"battery 20-20", C::Battery{20, 20}, true},
        {"battery 30-20", C::Battery{30, 20}, false},
        {"battery -1-50", C::Battery{-1, 50}, false},
        {"battery 0-101", C::Battery{0, 101}, false},
        {"displays 0-0", C::Displays{0, 0, true}, true},
        {"displays 1-33", C::Displays{1, 33, false}, false},
        {"mirrored", C::Mirrored{false}, true},
        {"network /8", C::Network{"10.0.0.0/8"}, true},
        {"network /33", C::Network{"10.0.0.0/33"}, false},
        {"network empty prefix", C::Network{"10.0.0.0/"}, false},
        {"network two prefixes", C::Network{"10.0.0.0/8/8"}, false},
        {"dns zone suffix", C::DNS{"fe80::1%en0"}, false},
        {"gateway v6 /128", C::Gateway{"fe80::1/128"}, true},
        {"wifi 0", C::WiFi{{}}, false},
        {"wifi 32", C::WiFi{std::vector<std::uint8_t>(32, 'w')}, true},
        {"wifi 33", C::WiFi{std::vector<std::uint8_t>(33, 'w')}, false},
        {"volume", C::Volume{"/Volumes/Backup"}, true},
        {"volume relative", C::Volume{"Volumes/Backup"}, false},
        {"volume NUL", C::Volume{std::string("/Vol\0umes", 9)}, false},
        {"volume 1025", C::Volume{"/" + std::string(1024, 'v')}, false},
        {"audio", C::AudioOutput{"BuiltIn", "Speakers"}, true},
        {"audio blank uid", C::AudioOutput{" ", "Speakers"}, false},
        {"audio blank name", C::AudioOutput{"BuiltIn", "\t"}, false},
        {"audio name 256", C::AudioOutput{"BuiltIn", std::string(256, 'n')}, false},
        {"audio name one character past 8 KiB", C::AudioOutput{"BuiltIn", "a" + repeated("\xCC\x81", 4100)}, false},
        {"usb", usb({1, 0, std::nullopt}, "Dock"), true},
        {"usb vendor 0", usb({0, 0, std::nullopt}, "Dock"), false},
        {"usb blank serial", usb({1, 0, std::string(" ")}, "Dock"), false},
        {"usb blank name", usb({1, 0, std::nullopt}, " "), false},
        {"bluetooth", C::Bluetooth{pods, "Pods"}, true},
        {"bluetooth without device", C::Bluetooth{std::nullopt, "Pods"}, false},
        {"bluetooth name past 8 KiB", C::Bluetooth{pods, "Pods " + repeated("\xCC\x81", 4100)}, false},
        {"cpu 100", C::CPU{100, false}, true},
        {"cpu 101", C::CPU{101, false}, false},
        {"cpu -1", C::CPU{-1, true}, false},
        {"network throughput 10M", C::NetworkThroughput{10'000'000, true}, true},
        {"network throughput 10M+1", C::NetworkThroughput{10'000'001, true}, false},
        {"disk throughput -1", C::DiskThroughput{-1, true}, false},
        {"idle ten years", C::Idle{315'576'000, true}, true},
        {"idle above", C::Idle{315'576'000.5, true}, false},
        {"idle negative", C::Idle{-1, false}, false},
        {"idle NaN", C::Idle{std::nan(""), false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.criterion.isValid(), c.valid) << c.label;
}
