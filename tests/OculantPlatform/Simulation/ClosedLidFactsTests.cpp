/*
 * Tests ClosedLidFacts::lidClosed, which answers whether the lid is closed from a simulated Mac's
 * lid fact when there is one and otherwise from an ACPI lid state file, and gives no answer when
 * neither has one it can read. It also checks that the sleep-setting, sleep-requests and thermal
 * fact decoders throw JSONDecodeError on JSON of the wrong shape.
 */
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::TempDir;

TEST(ClosedLidFacts, TheLidComesFromTheSimulatedMacElseFromACPI) {
    TempDir scratch;
    const auto acpi = scratch / "acpi";
    EXPECT_EQ(ClosedLidFacts::lidClosed(std::nullopt, acpi), std::nullopt) << "no lid at all";
    // The ACPI file holds "state:", spaces, then a word; only closed and open give an answer, so
    // "ajar" gives nullopt.
    test::writeFile(acpi / "LID0/state", "state:      closed\n");
    EXPECT_EQ(ClosedLidFacts::lidClosed(std::nullopt, acpi), true);
    test::writeFile(acpi / "LID0/state", "state:      open\n");
    EXPECT_EQ(ClosedLidFacts::lidClosed(std::nullopt, acpi), false);
    test::writeFile(acpi / "LID0/state", "state:      ajar\n");
    EXPECT_EQ(ClosedLidFacts::lidClosed(std::nullopt, acpi), std::nullopt);

    // A simulated Mac without a lid file leaves the lid to Linux; with one, the file wins, and
    // a lid it can't read is absent rather than the host's.
    const auto root = scratch / "mac";
    test::writeFile(acpi / "LID0/state", "state:      open\n");
    // The simulated root has no lid fact yet, so the ACPI state (open) decides.
    EXPECT_EQ(ClosedLidFacts::lidClosed(root, acpi), false);
    SimulatedFacts::write(root, SimulatedLid::group, SimulatedLid{true}.toJSON());
    EXPECT_EQ(ClosedLidFacts::lidClosed(root, acpi), true);
    SimulatedFacts::write(root, SimulatedLid::group, SimulatedLid{std::nullopt}.toJSON());
    // A lid fact with a null value gives nullopt, even though ACPI says open.
    EXPECT_EQ(ClosedLidFacts::lidClosed(root, acpi), std::nullopt);
}

TEST(ClosedLidFacts, FactFilesDecodeStrictly) {
    struct Case {
        std::string_view group;
        const char* text;
        bool valid;
    };
    // Chooses the decoder by group name and reports only whether it threw JSONDecodeError; any
    // group other than the first two goes to the thermal decoder.
    const auto decodes = [](std::string_view group, const JSON& value) {
        try {
            if (group == SimulatedSleepSetting::group)
                (void)SimulatedSleepSetting::fromJSON(value);
            else if (group == SimulatedSleepRequests::group)
                (void)SimulatedSleepRequests::fromJSON(value);
            else
                (void)SimulatedThermal::fromJSON(value);
            return true;
        } catch (const JSONDecodeError&) {
            return false;
        }
    };
    // The stored value may be null but not a number or missing, and keys are case-sensitive;
    // refuse may not be 0 and count may not be negative; the thermal state is null or a known
    // word.
    const std::vector<Case> cases{
        {"sleep-setting", R"({"SleepDisabled": {"effective": true, "stored": null}})", true},
        {"sleep-setting", R"({"SleepDisabled": {"effective": true, "stored": 1}})", false},
        {"sleep-setting", R"({"SleepDisabled": {"effective": true}})", false},
        {"sleep-setting", R"({"sleepDisabled": {"effective": true, "stored": true}})", false},
        {"sleep-requests", R"({"count": 3, "refuse": -536870160})", true},
        {"sleep-requests", R"({"count": 3, "refuse": 0})", false},
        {"sleep-requests", R"({"count": -1, "refuse": null})", false},
        {"thermal", R"({"state": "serious"})", true},
        {"thermal", R"({"state": null})", true},
        {"thermal", R"({"state": "hot"})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodes(c.group, parseJSON(c.text)), c.valid) << c.text;
}
