/*
 * Tests the simulation's path and fact rules. SystemPaths::resolve puts an absolute system path
 * under an optional root, and simulatedMacRoot turns the variable's value into an absolute, normal
 * root or into none. readFact takes a valid file in the root first, falls back to the Linux source
 * only when there is no file, and gives nothing for a broken one. SimulatedFacts checks group
 * names and caps file size, and SimulatedPower decodes strictly.
 */
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"
#include "OculantPlatform/Simulation/SystemPaths.h"
#include "support/DeepJSON.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::TempDir;

TEST(SystemPaths, ResolvesUnderTheSimulatedRootOnlyWhenOneIsSet) {
    EXPECT_EQ(SystemPaths::resolve("/usr/bin/pmset", std::nullopt), "/usr/bin/pmset");
    // The absolute path is appended under the root, keeping its leading components.
    EXPECT_EQ(SystemPaths::resolve("/usr/bin/pmset", std::filesystem::path("/sim")), "/sim/usr/bin/pmset");
    EXPECT_EQ(SystemPaths::resolve("/private/etc/sudoers.d/oculant", std::filesystem::path("/sim")),
              "/sim/private/etc/sudoers.d/oculant");
}

TEST(SimulatedMac, TheRootIsTheVariablesValueMadeAbsoluteAndNormal) {
    const auto here = std::filesystem::current_path();
    // Unset and empty both mean no root. "." and ".." are collapsed while the trailing slash
    // stays. A relative value is made absolute from the current directory.
    const struct {
        const char* variable;
        SimulatedRoot root;
    } cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"/sim", std::filesystem::path("/sim")},
        {"/sim/./mac/../root/", std::filesystem::path("/sim/root/")},
        {"mac", here / "mac"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(simulatedMacRoot(each.variable), each.root) << (each.variable ? each.variable : "unset");
}

TEST(SystemPaths, RefusesPathsThatCouldLeaveTheRoot) {
    // Throws for a relative path, a path that climbs above its start, any "." segment (even
    // "/./etc", which stays inside) and an empty path.
    for (const char* path : {"usr/bin/sudo", "/usr/../../etc/passwd", "/./etc", ""})
        EXPECT_THROW(SystemPaths::resolve(path, std::filesystem::path("/sim")), std::invalid_argument)
            << path;
}

namespace {

// A fact read by the rule, with a Linux source that reports `linux`.
std::optional<int> readNumberFact(const SimulatedRoot& root, std::optional<int> linux) {
    // The decoder demands an integer under "n"; the Linux lambda hands back whatever the caller
    // passed.
    return readFact<int>(
        root, "number",
        [](const JSON& value) { return static_cast<int>(json::integer(json::requireKey(value, "n"))); },
        [&] { return linux; });
}

} // namespace

TEST(SimulatedFacts, AFileInTheRootWinsElseLinuxElseAbsent) {
    TempDir sim;
    EXPECT_EQ(readNumberFact(std::nullopt, 7), 7);
    EXPECT_EQ(readNumberFact(std::nullopt, std::nullopt), std::nullopt);

    const SimulatedRoot root = sim.path();
    // A root with no facts file still asks the Linux source.
    EXPECT_EQ(readNumberFact(root, 7), 7) << "no file: the Linux source answers";

    SimulatedFacts::write(sim.path(), "number", JSON::parse(R"({"n": 3})"));
    EXPECT_EQ(readNumberFact(root, 7), 3);
    EXPECT_EQ(readNumberFact(std::nullopt, 7), 7) << "without a root the file is not looked at";
    // Written files are readable by the owner only, and pretty-printed with " : " and a final line
    // feed.
    EXPECT_EQ(test::modeOf(sim / "facts/number.json"), 0600u);
    EXPECT_EQ(test::readFile(sim / "facts/number.json"), "{\n  \"n\" : 3\n}\n");

    // A broken file makes the fact absent; it never falls back to the host's value.
    for (const char* text : {"{\"n\": \"3\"}", "{\"n\": 1.5}", "not json", "[]"}) {
        // In order: a string, a fraction, text that is not JSON, and a top level that is not an
        // object.
        test::writeFile(sim / "facts/number.json", text);
        EXPECT_EQ(readNumberFact(root, 7), std::nullopt) << text;
    }
    // One byte over fileLimit is enough to refuse the file.
    test::writeFile(sim / "facts/number.json", std::string(SimulatedFacts::fileLimit + 1, ' '));
    EXPECT_EQ(readNumberFact(root, 7), std::nullopt) << "oversized";
    std::filesystem::remove(sim / "facts/number.json");
    // The link points at a valid file, so only the refusal to follow links explains the absent
    // fact.
    std::filesystem::create_symlink(sim / "elsewhere.json", sim / "facts/number.json");
    test::writeFile(sim / "elsewhere.json", R"({"n": 5})");
    EXPECT_EQ(readNumberFact(root, 7), std::nullopt) << "a link is not followed";
}

TEST(SimulatedFacts, RefusesGroupNamesThatAreNotPlainWords) {
    // Refused: empty, containing "..", uppercase, a slash, or a ".json" suffix.
    for (const char* group : {"", "../power", "Power", "a/b", "power.json"})
        EXPECT_THROW(SimulatedFacts::file("/sim", group), std::invalid_argument) << group;
    // A group's file is ROOT/facts/GROUP.json.
    EXPECT_EQ(SimulatedFacts::file("/sim", "power-source"), "/sim/facts/power-source.json");
}

TEST(SimulatedPower, DecodesStrictlyAndRefusesImpossibleStates) {
    const auto decoded = SimulatedPowerSource::fromJSON(
        JSON::parse(R"({"source": "battery", "battery": {"percent": 42, "charging": false}})"));
    EXPECT_EQ(decoded.source, SimulatedPowerSource::Source::battery);
    EXPECT_EQ(decoded.battery, (SimulatedPowerSource::Battery{42, false}));
    EXPECT_EQ(SimulatedPowerSource::fromJSON(decoded.toJSON()), decoded);
    // The default value round-trips too.
    EXPECT_EQ(SimulatedPowerSource::fromJSON(SimulatedPowerSource{}.toJSON()), SimulatedPowerSource{});

    // Rejected in order: an unknown source, a missing battery key, an extra key, battery as source
    // with no battery, charging while on battery, percent 101, a fractional percent, and a number
    // for charging.
    for (const char* text : {
             R"({"source": "mains", "battery": null})",
             R"({"source": "ac"})",
             R"({"source": "ac", "battery": null, "extra": 1})",
             R"({"source": "battery", "battery": null})",
             R"({"source": "battery", "battery": {"percent": 50, "charging": true}})",
             R"({"source": "ac", "battery": {"percent": 101, "charging": false}})",
             R"({"source": "ac", "battery": {"percent": 50.5, "charging": false}})",
             R"({"source": "ac", "battery": {"percent": 50, "charging": 1}})",
         })
        EXPECT_THROW(SimulatedPowerSource::fromJSON(JSON::parse(text)), JSONDecodeError) << text;

    EXPECT_TRUE(SimulatedLowPowerMode::fromJSON(JSON::parse(R"({"enabled": true})")).enabled);
    // enabled must be a real bool.
    EXPECT_THROW(SimulatedLowPowerMode::fromJSON(JSON::parse(R"({"enabled": "yes"})")), JSONDecodeError);
}

TEST(SimulatedFacts, ATooDeeplyNestedFileMakesTheFactAbsent) {
    TempDir sim;
    // Each document nests 50,000 levels deep in its own shape. The fact is absent, yet lookup
    // still reports the file as present, so depth fails the decoding, not the finding.
    for (const auto& document : test::deepDocuments(50'000, R"({"n": 3})")) {
        test::writeFile(sim / "facts/number.json", document.text);
        EXPECT_EQ(readNumberFact(sim.path(), 7), std::nullopt) << document.shape;
        EXPECT_TRUE(SimulatedFacts::lookup(sim.path(), "number").present) << document.shape;
    }
}
