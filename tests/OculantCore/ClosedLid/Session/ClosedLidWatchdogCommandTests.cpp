/*
 * Checks that ClosedLidWatchdogCommand::arguments turns a ClosedLidWatchdogLaunch into a
 * subcommand name followed by option pairs in a fixed order, and that
 * ClosedLidWatchdogCommand::parse reads such a vector back into an equal launch or into nothing.
 * The optional marker poll and heartbeat timeout are written only when they are set. An unusable
 * value for either of them drops just that option, while an unusable pid, marker or generation
 * rejects the whole launch.
 */
#include "OculantCore/ClosedLid/Session/ClosedLidWatchdogCommand.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace oculant;

namespace {
// Every launch here dereferences UUID::parse of this text, so the tests rely on it parsing; the
// reordered case below spells the same value in lower case.
const char* const generationText = "5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45";
}

TEST(ClosedLidWatchdogCommand, ArgumentsParseBackIntoTheSameLaunch) {
    const ClosedLidWatchdogLaunch launch{4242, "/state/closed-lid-session.json",
                                         *UUID::parse(generationText)};
    const auto arguments = ClosedLidWatchdogCommand::arguments(launch);
    // With no poll or timeout set, only the three required pairs appear, in the order pid, marker,
    // generation.
    EXPECT_EQ(arguments, (std::vector<std::string>{"closed-lid-watchdog", "--pid", "4242", "--marker",
                                                   "/state/closed-lid-session.json", "--generation", generationText}));
    EXPECT_EQ(ClosedLidWatchdogCommand::parse(arguments), launch);

    // Order is free, later pairs win, unknown options are ignored, the UUID may be lower-case.
    const auto reordered = ClosedLidWatchdogCommand::parse(
        {"closed-lid-watchdog", "--generation", "5b3c1e2a-9f4d-4c8b-a1e7-0d6f2b9c3a45", "--pid", "1", "--extra", "x",
         "--marker", "/m", "--pid", "+4242"});
    EXPECT_EQ(reordered, (ClosedLidWatchdogLaunch{4242, "/m", *UUID::parse(generationText)}));
}

// A marker poll travels as whole milliseconds; a value that is not one is dropped and leaves the
// launch, which the watchdog then runs at its usual interval.
TEST(ClosedLidWatchdogCommand, AMarkerPollTravelsAndAnUnusableOneIsDropped) {
    ClosedLidWatchdogLaunch launch{4242, "/state/closed-lid-session.json", *UUID::parse(generationText)};
    launch.markerPoll = std::chrono::milliseconds(250);
    const auto arguments = ClosedLidWatchdogCommand::arguments(launch);
    EXPECT_EQ(arguments, (std::vector<std::string>{"closed-lid-watchdog", "--pid", "4242", "--marker",
                                                   "/state/closed-lid-session.json", "--generation",
                                                   generationText, "--marker-poll-ms", "250"}));
    EXPECT_EQ(ClosedLidWatchdogCommand::parse(arguments), launch);

    ClosedLidWatchdogLaunch unpolled = launch;
    unpolled.markerPoll.reset();
    // Each value is refused: zero, negative, signed with a plus, fractional, with trailing
    // letters, empty, and 2147483648, one past the largest 32-bit signed int.
    for (const char* value : {"0", "-5", "+5", "1.5", "12a", "", "2147483648"}) {
        auto changed = arguments;
        // The poll value is the last element, so replacing back() changes only that value.
        changed.back() = value;
        EXPECT_EQ(ClosedLidWatchdogCommand::parse(changed), unpolled) << value;
    }
    auto first = arguments;
    // One millisecond is the smallest poll that survives parsing.
    first.back() = "1";
    EXPECT_EQ(ClosedLidWatchdogCommand::parse(first)->markerPoll, std::chrono::milliseconds(1));
}

// A heartbeat timeout travels the same way, beside a marker poll or alone.
TEST(ClosedLidWatchdogCommand, AHeartbeatTimeoutTravelsAndAnUnusableOneIsDropped) {
    ClosedLidWatchdogLaunch launch{4242, "/state/closed-lid-session.json", *UUID::parse(generationText)};
    launch.markerPoll = std::chrono::milliseconds(250);
    launch.heartbeatTimeout = std::chrono::milliseconds(3000);
    const auto arguments = ClosedLidWatchdogCommand::arguments(launch);
    // The timeout pair follows the poll pair.
    EXPECT_EQ(arguments, (std::vector<std::string>{"closed-lid-watchdog", "--pid", "4242", "--marker",
                                                   "/state/closed-lid-session.json", "--generation",
                                                   generationText, "--marker-poll-ms", "250",
                                                   "--heartbeat-timeout-ms", "3000"}));
    EXPECT_EQ(ClosedLidWatchdogCommand::parse(arguments), launch);

    ClosedLidWatchdogLaunch alone = launch;
    alone.markerPoll.reset();
    // Without a poll, the timeout still round-trips on its own.
    EXPECT_EQ(ClosedLidWatchdogCommand::parse(ClosedLidWatchdogCommand::arguments(alone)), alone);

    ClosedLidWatchdogLaunch usual = launch;
    usual.heartbeatTimeout.reset();
    for (const char* value : {"0", "-5", "1.5", ""}) {
        auto changed = arguments;
        changed.back() = value;
        EXPECT_EQ(ClosedLidWatchdogCommand::parse(changed), usual) << value;
    }
}

TEST(ClosedLidWatchdogCommand, AnythingElseIsNoLaunch) {
    // Rejected in order: no arguments, the name alone, another subcommand, --generation lacking
    // its value, no generation at all, a pid that is zero, negative, past the 32-bit signed range
    // or has trailing letters, a relative marker path, and a generation that is not a UUID.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"closed-lid-watchdog"},
        {"status", "--pid", "1", "--marker", "/m", "--generation", generationText},
        {"closed-lid-watchdog", "--pid", "1", "--marker", "/m", "--generation"},
        {"closed-lid-watchdog", "--pid", "1", "--marker", "/m"},
        {"closed-lid-watchdog", "--pid", "0", "--marker", "/m", "--generation", generationText},
        {"closed-lid-watchdog", "--pid", "-5", "--marker", "/m", "--generation", generationText},
        {"closed-lid-watchdog", "--pid", "2147483648", "--marker", "/m", "--generation", generationText},
        {"closed-lid-watchdog", "--pid", "12a", "--marker", "/m", "--generation", generationText},
        {"closed-lid-watchdog", "--pid", "1", "--marker", "m", "--generation", generationText},
        {"closed-lid-watchdog", "--pid", "1", "--marker", "/m", "--generation", "not-a-uuid"},
    };
    for (const auto& arguments : cases)
        EXPECT_FALSE(ClosedLidWatchdogCommand::parse(arguments)) << testing::PrintToString(arguments);
}
