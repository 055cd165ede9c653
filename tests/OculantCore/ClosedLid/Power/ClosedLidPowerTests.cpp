/*
 * Checks the closed-lid power layer against a simulated Mac: the error texts, the pmset arguments
 * the sudo runner builds, how each process ending becomes an error, how the root runner refuses
 * other users and sends sleep requests, and how the reader turns power-source, thermal, lid and
 * sleep-setting facts into an environment and a readback. The runners change the simulated Mac's
 * files through its simulated sudo and pmset. A separate SystemClosedLidPowerReader over the same
 * root then reads the result, so each write is checked by an independent read. Each mac.set call
 * changes what the next run sees, so the order of calls in a test matters.
 */
#include "OculantCore/ClosedLid/Power/ClosedLidPowerError.h"
#include "OculantCore/ClosedLid/Power/NativeClosedLidPower.h"
#include "OculantCore/ClosedLid/Power/NativePowerRunner.h"
#include "OculantCore/ClosedLid/Power/SudoPowerRunner.h"
#include "OculantCore/Processes/ProcessError.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"

#include "OculantCore/ClosedLid/ClosedLidTestSupport.h"
#include "support/FakeClosedLidPowerReader.h"

#include <gtest/gtest.h>

using namespace oculant;
using test::FakeClosedLidPowerReader;
using test::SimulatedMac;

namespace {

using Code = ClosedLidPowerError::Code;

} // namespace

// Each error code becomes its user-facing text. The payload of commandFailed and sleepFailed
// prints as a signed 32-bit number, so -1 stays -1.
TEST(ClosedLidPowerError, DescribesEveryCaseWithSignedPayloads) {
    const std::vector<std::pair<ClosedLidPowerError, std::string>> cases{
        {ClosedLidPowerError::commandFailed(2), "The power-setting operation failed (2)."},
        {ClosedLidPowerError::commandFailed(-1), "The power-setting operation failed (-1)."},
        // kIOReturnNotFound has its top bit set, so it prints as a negative number.
        {ClosedLidPowerError::sleepFailed(kIOReturnNotFound), "macOS couldn't start sleep (-536870160)."},
        {ClosedLidPowerError(Code::requiresRoot), "Closed-lid permission is required for this operation."},
        {ClosedLidPowerError(Code::commandTimedOut), "The power-setting operation timed out."},
        {ClosedLidPowerError(Code::permissionUnavailable),
         "Closed-lid permission isn't available. Set it up again to continue."},
        {ClosedLidPowerError(Code::readbackMismatch), "macOS didn't confirm the requested power setting."},
        {ClosedLidPowerError(Code::invalidDeadline), "The power operation has an invalid deadline."},
        {ClosedLidPowerError(Code::childDidNotExit),
         "The power-setting process didn't exit after termination."},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error.description(), text);
    // Errors with the same code but different payloads compare unequal, so equality covers the
    // number as well as the code.
    EXPECT_NE(ClosedLidPowerError::commandFailed(1), ClosedLidPowerError::commandFailed(2));
}

// arguments() always passes sudo's -n so it never prompts, names pmset by absolute path, and uses
// -a so disablesleep applies to every power source. The Boolean only chooses the final 1 or 0.
TEST(SudoPowerRunner, ArgumentsAndTheMeaningOfEveryEnding) {
    EXPECT_EQ(SudoPowerRunner::arguments(true),
              (std::vector<std::string>{"-n", "/usr/bin/pmset", "-a", "disablesleep", "1"}));
    EXPECT_EQ(SudoPowerRunner::arguments(false),
              (std::vector<std::string>{"-n", "/usr/bin/pmset", "-a", "disablesleep", "0"}));

    struct Case {
        std::int32_t status;
        bool timedOut;
        std::string text;
        std::optional<ClosedLidPowerError> expected;
    };
    const ClosedLidPowerError permission(Code::permissionUnavailable);
    // Exit 0 is success whatever the text says, and a timeout wins over any status or text. Status
    // 1 with one of the listed refusal texts becomes permissionUnavailable. The refusal phrase in
    // other letter case, an unknown message, empty text, or status 2 with 'not allowed' each give
    // commandFailed carrying the exit status.
    const std::vector<Case> cases{
        {0, false, "", std::nullopt},
        {0, false, "sudo: a password is required\n", std::nullopt},
        {1, false, "sudo: a password is required\n", permission},
        {1, false, "Sorry, user kim is not allowed to execute '/usr/bin/pmset' as root.", permission},
        {1, false, "kim may not run sudo on mac.", permission},
        {1, false, "sudo: A Password Is Required", ClosedLidPowerError::commandFailed(1)},
        {1, false, "pmset: something else", ClosedLidPowerError::commandFailed(1)},
        {1, false, "", ClosedLidPowerError::commandFailed(1)},
        {2, false, "not allowed", ClosedLidPowerError::commandFailed(2)},
        {9, true, "", ClosedLidPowerError(Code::commandTimedOut)},
        {1, true, "a password is required", ClosedLidPowerError(Code::commandTimedOut)},
    };
    for (const auto& c : cases) {
        // The third field is 100 in every case, so only status, timeout and text decide the
        // result.
        const ProcessOutcome outcome{c.status, c.timedOut, 100, c.text};
        EXPECT_EQ(SudoPowerRunner::failure(outcome), c.expected) << c.status << " " << c.text;
    }
}

// Runs real commands against the simulated Mac's files. Its sudo only runs pmset once a rule is
// installed, and each readback goes through a separate reader of the same root.
TEST(SudoPowerRunner, RunsTheStandInsOfTheSimulatedMac) {
    SimulatedMac mac;
    SudoPowerRunner runner(mac.simulatedRoot());
    const SystemClosedLidPowerReader reader(mac.simulatedRoot());

    // Without the rule sudo asks for a password, and nothing changes.
    EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { runner.run(PowerCommand::setSleepDisabled(true)); }),
              ClosedLidPowerError(Code::permissionUnavailable));
    // A refused sudo leaves both the live and the stored sleep setting false.
    EXPECT_EQ(NativeClosedLidPower::readback(reader), (ClosedLidReadback{false, false}));

    // With the rule installed, sudo -n runs pmset without a password, so the same command now sets
    // both values.
    mac.set({"sudo-rule", "install"});
    runner.run(PowerCommand::setSleepDisabled(true));
    EXPECT_EQ(NativeClosedLidPower::readback(reader), (ClosedLidReadback{true, true}));

    // Only the first 8192 bytes of the error text are looked at.
    mac.set({"sudo", "fail", "1", std::string(9000, 'x') + " a password is required"});
    // The refusal phrase lies past the 8192-byte cut, so the text goes unrecognised and exit
    // status 1 becomes commandFailed(1).
    EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { runner.run(PowerCommand::setSleepDisabled(false)); }),
              ClosedLidPowerError::commandFailed(1));
    mac.set({"sudo", "fail", "1", "sudo: a password is required"});
    // The same phrase at the start of the text is recognised as a refusal.
    EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { runner.run(PowerCommand::setSleepDisabled(false)); }),
              ClosedLidPowerError(Code::permissionUnavailable));
    // Sudo is reset to normal before pmset is made to fail, so exit status 3 reaches the runner
    // from pmset through sudo.
    mac.set({"sudo", "normal"});
    mac.set({"pmset", "fail", "3", "pmset: no"});
    EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { runner.run(PowerCommand::setSleepDisabled(false)); }),
              ClosedLidPowerError::commandFailed(3));
    // None of the failed calls changed the setting, so it still reads as the successful run left
    // it.
    EXPECT_EQ(NativeClosedLidPower::readback(reader), (ClosedLidReadback{true, true}));

    // The sleep command never runs sudo: the simulated Mac counts the request.
    mac.set({"sudo", "fail", "1", "not used"});
    // A sudo set to fail would make this throw if it were started, so a plain return shows that
    // sleep takes another path.
    runner.run(PowerCommand::sleep());
    EXPECT_EQ(mac.fact("sleep-requests")["count"], 1);
}

TEST(SudoPowerRunner, NeverRunsSudoWithoutAPmset) {
    SimulatedMac mac;
    mac.set({"sudo-rule", "install"});
    // Only pmset is removed while the rule stays installed, so the error can only come from the
    // check for pmset.
    std::filesystem::remove(mac.root() / "usr/bin/pmset");
    // The stand-in sudo would refuse loudly; it must not even start.
    mac.set({"sudo", "fail", "1", "sudo: a password is required"});
    try {
        SudoPowerRunner(mac.simulatedRoot()).run(PowerCommand::setSleepDisabled(true));
        FAIL() << "ran without a pmset";
    } catch (const ProcessError& error) {
        // A missing pmset surfaces as a ProcessError with ENOENT that names the pmset path, not as
        // a sudo failure.
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_EQ(std::string(error.what()), "Couldn't start /usr/bin/pmset: No such file or directory.");
    }
}

TEST(NativePowerRunner, RefusesEveryCommandWithoutRoot) {
    SimulatedMac mac;
    NativePowerRunner runner(mac.simulatedRoot());
    const SystemClosedLidPowerReader reader(mac.simulatedRoot());
    // The effective user comes from a replaceable function. User 501 stands for any non-root user
    // here.
    runner.effectiveUserID = [] { return uid_t{501}; };
    for (const auto& command :
         {PowerCommand::setSleepDisabled(true), PowerCommand::setSleepDisabled(false), PowerCommand::sleep()})
        EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { runner.run(command); }),
                  ClosedLidPowerError(Code::requiresRoot));
    // The refused sleep never reached the simulated Mac's counter.
    EXPECT_EQ(mac.fact("sleep-requests")["count"], 0);

    // As root it runs pmset itself, which needs no rule.
    runner.effectiveUserID = [] { return uid_t{0}; };
    runner.run(PowerCommand::setSleepDisabled(true));
    EXPECT_EQ(NativeClosedLidPower::readback(reader), (ClosedLidReadback{true, true}));
}

TEST(NativePowerRunner, SleepRequestsGoOnlyToTheSimulatedMac) {
    // With no simulated root the request has nowhere to go and fails with kIOReturnNotFound, so a
    // test cannot put the host to sleep.
    EXPECT_EQ(test::errorOf<ClosedLidPowerError>([] { NativePowerRunner::requestSystemSleep(std::nullopt); }),
              ClosedLidPowerError::sleepFailed(kIOReturnNotFound));
    SimulatedMac mac;
    const auto root = mac.simulatedRoot();
    NativePowerRunner::requestSystemSleep(root);
    NativePowerRunner::requestSystemSleep(root);
    // Each successful request adds one to the counter: two requests, count 2.
    EXPECT_EQ(mac.fact("sleep-requests")["count"], 2);

    mac.set({"sleep-requests", "refuse", "3758097095"}); // 0xE00002C7, kept as a signed value
    // The refusal code comes back reinterpreted as a signed 32-bit number, and the refused request
    // leaves the count at 2.
    EXPECT_EQ(test::errorOf<ClosedLidPowerError>([&] { NativePowerRunner::requestSystemSleep(root); }),
              ClosedLidPowerError::sleepFailed(static_cast<std::int32_t>(0xE00002C7u)));
    EXPECT_EQ(mac.fact("sleep-requests")["count"], 2);
}

TEST(NativeClosedLidPower, ReadsTheEnvironmentFieldByField) {
    FakeClosedLidPowerReader reader;
    // Battery percent is the internal battery's current capacity over its max capacity: 40 / 80
    // gives the 50 checked below.
    JSON battery = JSON::object();
    battery["Type"] = "InternalBattery";
    battery["Current Capacity"] = 40;
    battery["Max Capacity"] = 80;
    struct Case {
        std::optional<std::string> providing;
        std::optional<std::string> thermal;
        ClosedLidPowerSource source;
        ClosedLidThermal expectedThermal;
    };
    // 'AC Power' and 'Battery Power' map to known sources, while any other string or none gives
    // unknown. Thermal maps by name, and an unknown or missing name gives unknown.
    const std::vector<Case> cases{
        {"AC Power", "nominal", ClosedLidPowerSource::ac, ClosedLidThermal::nominal},
        {"Battery Power", "fair", ClosedLidPowerSource::battery, ClosedLidThermal::fair},
        {"UPS Power", "serious", ClosedLidPowerSource::unknown, ClosedLidThermal::serious},
        {std::nullopt, "critical", ClosedLidPowerSource::unknown, ClosedLidThermal::critical},
        {"AC Power", "scorching", ClosedLidPowerSource::ac, ClosedLidThermal::unknown},
        {"AC Power", std::nullopt, ClosedLidPowerSource::ac, ClosedLidThermal::unknown},
    };
    for (const auto& c : cases) {
        // The battery list is the same in every case, so the percent stays 50 while only source
        // and thermal change.
        reader.sources = PowerSourcesInfo{c.providing, JSON::array({battery})};
        reader.thermal = c.thermal;
        const auto environment = NativeClosedLidPower::environment(reader);
        EXPECT_EQ(environment.powerSource, c.source) << c.providing.value_or("-");
        EXPECT_EQ(environment.thermal, c.expectedThermal) << c.thermal.value_or("-");
        EXPECT_EQ(environment.batteryPercent, 50);
    }

    // With no power-sources info the source is unknown and the percent absent. Low power mode and
    // lid state come from their own readings, which are set here.
    reader.sources.reset();
    reader.lowPower = true;
    reader.lid = true;
    EXPECT_EQ(NativeClosedLidPower::environment(reader),
              (ClosedLidEnvironment{ClosedLidPowerSource::unknown, std::nullopt, true,
                                    ClosedLidThermal::unknown, true}));
    reader.lowPower.reset();
    reader.lid.reset();
    // With those readings cleared, a missing low-power reading counts as false while a missing lid
    // reading stays absent.
    EXPECT_EQ(NativeClosedLidPower::environment(reader),
              (ClosedLidEnvironment{ClosedLidPowerSource::unknown, std::nullopt, false,
                                    ClosedLidThermal::unknown, std::nullopt}));
}

TEST(NativeClosedLidPower, ReadsTheSimulatedMacOnly) {
    {
        // No simulated Mac: the sleep setting and thermal state have no Linux source.
        const SystemClosedLidPowerReader reader(std::nullopt);
        // Without a simulated root the default readback is expected, with neither the live nor the
        // stored value.
        EXPECT_EQ(NativeClosedLidPower::readback(reader), ClosedLidReadback{});
        EXPECT_EQ(NativeClosedLidPower::environment(reader).thermal, ClosedLidThermal::unknown);
    }
    SimulatedMac mac;
    const SystemClosedLidPowerReader reader(mac.simulatedRoot());
    // A fresh simulated Mac reads as adapter power with no battery percent, low power off, nominal
    // thermal and the lid open.
    EXPECT_EQ(NativeClosedLidPower::environment(reader),
              (ClosedLidEnvironment{ClosedLidPowerSource::ac, std::nullopt, false, ClosedLidThermal::nominal,
                                    false}));
    mac.set({"lid", "closed"});
    mac.set({"thermal", "serious"});
    // Marking the stored value unreadable leaves the live value readable, so the readback holds
    // only the first.
    mac.set({"sleep-disabled", "true", "unreadable"});
    EXPECT_EQ(NativeClosedLidPower::readback(reader), (ClosedLidReadback{true, std::nullopt}));
    const auto environment = NativeClosedLidPower::environment(reader);
    EXPECT_EQ(environment.lidClosed, true);
    EXPECT_EQ(environment.thermal, ClosedLidThermal::serious);

    // A stored value that is the number 1, not a Boolean, does not read.
    test::writeFile(mac.root() / "facts/sleep-setting.json",
                    R"({"SleepDisabled": {"effective": true, "stored": 1}})");
    // A numeric stored value empties the whole reading, the live value included.
    EXPECT_EQ(NativeClosedLidPower::readback(reader), ClosedLidReadback{});
}
