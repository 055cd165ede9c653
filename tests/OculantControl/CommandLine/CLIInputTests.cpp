/*
 * Checks how CLIInput::parse turns the words after the program name into a help flag, a
 * ControlRequest with its options, output flags, a command to run, a package check or an agent
 * command. Every parse uses the same fixed moment, a UTC calendar by default and a fixed set of
 * process lookups, so clock times become exact second counts. Refusals are caught as InputError or
 * WakeError and compared by their text, which lets one table check many bad inputs.
 */
#include "OculantControl/CommandLine/CLIInput.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/Holds/WakeError.h"
#include "support/Dates.h"

#include <gtest/gtest.h>

using namespace oculant;
using oculant::test::utc;

namespace {

// Fixed now for every parse; at 09:00 UTC a clock time of 17:00 is eight hours away.
const Date parseNow = Date::fromUnix(1'772'960'400); // 2026-03-08 09:00 UTC
const char* const holdIDText = "5B3C1E2A-9F4D-4C8B-A1E7-0D6F2B9C3A45";

// Three lookups for AgentPIDs: the first answers 1 for every pid, the second answers 501 only for
// pid 4242, the third always answers 501; the agent test uses --pid 4242.
AgentPIDs ownProcesses() {
    return AgentPIDs{[](std::int32_t) { return std::optional<std::int64_t>(1); },
                     [](std::int32_t pid) { return pid == 4242 ? std::optional<std::uint32_t>(501) : std::nullopt; },
                     [] { return 501u; }};
}

CLIInput parse(const std::vector<std::string>& arguments) {
    return CLIInput::parse(arguments, parseNow, utc, ownProcesses());
}

// Returns the refusal text, prefixes a WakeError's raw value with WakeError:, and returns <parsed>
// when nothing was thrown, so an input that parses shows up as a mismatch.
std::string parseFailure(const std::vector<std::string>& arguments) {
    try {
        parse(arguments);
    } catch (const InputError& error) {
        return error.text();
    } catch (const WakeError& error) {
        return "WakeError:" + std::string(error.rawValue());
    }
    return "<parsed>";
}

// A request with only its action set, so each test names just the fields it expects to differ from
// the defaults.
ControlRequest request(ControlAction action) {
    ControlRequest r;
    r.action = action;
    return r;
}

} // namespace

TEST(CLIInput, HelpFormLooksOnlyAtTheFirstWord) {
    // No words at all, or help, -h or --help first, gives help alone whatever follows, even an
    // option or a command word.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"help"}, {"-h"}, {"--help"}, {"help", "whatever", "--json"}, {"-h", "on"}}) {
        CLIInput expected;
        expected.help = true;
        EXPECT_EQ(parse(arguments), expected);
    }
    // After a command word, --help is just another unknown option.
    EXPECT_EQ(parseFailure({"on", "--help"}), "Unknown or repeated option: --help");
}

TEST(CLIInput, OnAloneIsAPlainStartRequest) {
    const auto input = parse({"on"});
    ASSERT_TRUE(input.request);
    const ControlRequest& r = *input.request;
    EXPECT_EQ(r, request(ControlAction::start));
    // With no --label, a start request carries the label Command line, and every optional field
    // and flag stays off.
    EXPECT_EQ(r.label, "Command line");
    EXPECT_FALSE(r.duration || r.until || r.id);
    EXPECT_FALSE(r.displayAwake || r.lowPowerOverride || r.closedLid || r.removeLidPermission);
    EXPECT_FALSE(input.json || input.assertions || input.help || input.packageCheck || input.agent);
    EXPECT_TRUE(input.command.empty());
}

TEST(CLIInput, EngineCommandsBuildTheirRequests) {
    {
        // 1h becomes 3600 seconds, and --json sets the CLIInput flag rather than a request field.
        const auto input = parse({"on", "--for", "1h", "--label", " Build ", "--display-awake", "--override-low-power",
                                  "--lid", "--json"});
        auto expected = request(ControlAction::start);
        expected.duration = 3600;
        expected.label = " Build "; // sent with its spaces
        expected.displayAwake = true;
        expected.lowPowerOverride = true;
        expected.closedLid = true;
        EXPECT_EQ(input.request, expected);
        EXPECT_TRUE(input.json);
    }
    {
        // A clock time travels as the distance to it.
        auto expected = request(ControlAction::start);
        // From 09:00 UTC, 17:00 is eight hours ahead, sent as duration with until left empty.
        expected.duration = 8 * 3600;
        EXPECT_EQ(parse({"on", "--until", "17:00"}).request, expected);
    }
    {
        // A value may itself look like an option.
        const auto input = parse({"on", "--label", "--json"});
        // --label takes the next word even though it looks like an option, so --json is the label
        // and json stays false.
        EXPECT_EQ(input.request->label, "--json");
        EXPECT_FALSE(input.json);
    }
    {
        const auto input = parse({"status", "--assertions", "--json"});
        EXPECT_EQ(input.request, request(ControlAction::status));
        EXPECT_TRUE(input.assertions && input.json);
    }
    {
        // A free phrase is a duration too.
        const auto input = parse({"hold", "--for", "until 5pm"});
        // hold without --id asks for a new lease, and until 5pm after --for gives the same eight
        // hours as --until 17:00.
        EXPECT_EQ(input.request->action, ControlAction::lease);
        EXPECT_EQ(input.request->duration, 8 * 3600);
    }
}

TEST(CLIInput, ClockTimesAreReadInTheUsersTimeZone) {
    // 09:00 UTC is 05:00 in New York, which has just moved its clocks forward. A 24-hour
    // locale lets the phrases read "17:00" without am or pm.
    const Calendar newYork("America/New_York", "en_GB");
    const auto parsed = [&](const std::vector<std::string>& arguments) {
        return CLIInput::parse(arguments, parseNow, newYork, ownProcesses()).request.value();
    };
    const struct {
        std::string clock;
        double seconds;
    } cases[] = {{"17:00", 12 * 3600}, {"5:30", 30 * 60}, {"4:59", 24 * 3600 - 60}, {"0:00", 19 * 3600}};
    for (const auto& c : cases) {
        const ControlRequest until = parsed({"on", "--until", c.clock});
        EXPECT_EQ(until.duration, c.seconds) << c.clock;
        EXPECT_FALSE(until.until.has_value()) << c.clock;
        // The same clock reached by --until, by until after --for, or by until after hold --ttl
        // must give one duration.
        EXPECT_EQ(until.duration, parsed({"on", "--for", "until " + c.clock}).duration) << c.clock;
        EXPECT_EQ(until.duration, parsed({"hold", "--ttl", "until " + c.clock}).duration) << c.clock;
    }
}

TEST(CLIInput, HoldOffAndReleaseChooseTheirActions) {
    const UUID id = *UUID::parse(holdIDText);
    {
        // hold with --id renews that hold; with --lid and no id it leases a new one with closedLid
        // set.
        auto expected = request(ControlAction::renew);
        expected.id = id;
        expected.duration = 600;
        EXPECT_EQ(parse({"hold", "--id", holdIDText, "--ttl", "10m"}).request, expected);
    }
    {
        auto expected = request(ControlAction::lease);
        expected.duration = 600;
        expected.closedLid = true;
        EXPECT_EQ(parse({"hold", "--lid", "--ttl", "10m"}).request, expected);
    }
    // off with nothing else stops everything; with --label or --id it releases, exactly as release
    // does.
    EXPECT_EQ(parse({"off"}).request, request(ControlAction::stopAll));
    {
        auto expected = request(ControlAction::release);
        expected.label = "Build";
        EXPECT_EQ(parse({"off", "--label", "Build"}).request, expected);
        EXPECT_EQ(parse({"release", "--label", "Build"}).request, expected);
    }
    {
        auto expected = request(ControlAction::release);
        expected.id = id;
        EXPECT_EQ(parse({"off", "--id", holdIDText}).request, expected);
        // A lower-case UUID parses to the same id as the upper-case one.
        EXPECT_EQ(parse({"release", "--id", "5b3c1e2a-9f4d-4c8b-a1e7-0d6f2b9c3a45", "--json"}).request, expected);
    }
}

TEST(CLIInput, RunTakesEverythingAfterTheSeparatorAsTheCommand) {
    // Only the first -- ends Oculant's options; the later --json and -- belong to the command, so
    // input.json stays false.
    const auto input = parse({"run", "--lid", "--", "make", "--json", "--", "test"});
    auto expected = request(ControlAction::runner);
    expected.closedLid = true;
    EXPECT_EQ(input.request, expected);
    EXPECT_EQ(input.command, (std::vector<std::string>{"make", "--json", "--", "test"}));
    EXPECT_FALSE(input.json);

    // Without the separator the first word is taken as an option, and a separator with no command
    // after it is refused.
    EXPECT_EQ(parseFailure({"run", "make"}), "Unknown or repeated option: make");
    EXPECT_EQ(parseFailure({"run", "--label", "x"}), "Use oculant run -- command arguments.");
    EXPECT_EQ(parseFailure({"run", "--"}), "Use oculant run -- command arguments.");
    // A command other than run refuses --.
    EXPECT_EQ(parseFailure({"on", "--", "make"}), "Unknown or repeated option: --");
}

TEST(CLIInput, PermissionAndPackageWords) {
    struct Case {
        std::vector<std::string> arguments;
        ControlAction action;
        bool json;
        bool removeLidPermission;
    };
    // Each row gives the words, the action, and whether --json and --remove-lid-permission were
    // read; the two prepare-uninstall rows with both flags show their order does not matter.
    const std::vector<Case> cases{
        {{"lid-permission", "status"}, ControlAction::lidPermissionStatus, false, false},
        {{"lid-permission", "install", "--json"}, ControlAction::lidPermissionInstall, true, false},
        {{"lid-permission", "remove"}, ControlAction::lidPermissionRemove, false, false},
        {{"helper", "status", "--json"}, ControlAction::helperStatus, true, false},
        {{"helper", "setup"}, ControlAction::helperSetup, false, false},
        {{"helper", "remove"}, ControlAction::helperRemove, false, false},
        {{"prepare-update"}, ControlAction::prepareUpdate, false, false},
        {{"prepare-update", "--json"}, ControlAction::prepareUpdate, true, false},
        {{"prepare-uninstall", "--json", "--remove-lid-permission"}, ControlAction::prepareUninstall, true, true},
        {{"prepare-uninstall", "--remove-lid-permission", "--json"}, ControlAction::prepareUninstall, true, true},
        {{"prepare-uninstall"}, ControlAction::prepareUninstall, false, false},
    };
    for (const auto& c : cases) {
        const auto input = parse(c.arguments);
        auto expected = request(c.action);
        expected.removeLidPermission = c.removeLidPermission;
        EXPECT_EQ(input.request, expected) << c.arguments[0];
        EXPECT_EQ(input.json, c.json) << c.arguments[0];
    }
    CLIInput packageCheck;
    packageCheck.packageCheck = true;
    // package-check fills only packageCheck, with no request.
    EXPECT_EQ(parse({"package-check"}), packageCheck);
}

TEST(CLIInput, AgentCommandsGoToTheAgentParser) {
    // Everything after agent goes to the agent parser: its --json sets the agent's own flag, not
    // CLIInput's, and no ControlRequest is made.
    const auto input = parse({"agent", "begin", "--agent", "build", "--run", "42", "--pid", "4242", "--json"});
    ASSERT_TRUE(input.agent);
    EXPECT_EQ(input.agent->verb, AgentCommand::Verb::begin);
    EXPECT_EQ(input.agent->pid, 4242);
    EXPECT_TRUE(input.agent->json);
    EXPECT_FALSE(input.json);
    EXPECT_FALSE(input.request);
    // An agent verb without its options fails with AgentCommand::usage as the text.
    EXPECT_EQ(parseFailure({"agent", "begin"}), AgentCommand::usage);
}

TEST(CLIInput, RefusalsNameTheFirstProblem) {
    const std::string lid = "Use oculant lid-permission status|install|remove [--json].";
    const std::string helper = "oculant helper is deprecated. Use oculant lid-permission status|install|remove [--json].";
    const std::string update = "Use oculant prepare-update [--json].";
    const std::string uninstall = "Use oculant prepare-uninstall [--remove-lid-permission] [--json].";
    const std::string chooseOne = "Choose one duration and one display option.";
    // Each row pairs bad words with the one message expected, covering repeats, options the
    // command does not take, missing or blank values, clashing choices and malformed subcommands.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"start"}, "Unknown command: start. Use oculant --help."},
        {{"--json"}, "Unknown command: --json. Use oculant --help."},
        {{"on", "--json", "--json"}, "Unknown or repeated option: --json"},
        {{"on", "--ttl", "1h"}, "Unknown or repeated option: --ttl"},
        {{"status", "--label", "x"}, "Unknown or repeated option: --label"},
        {{"on", "extra"}, "Unknown or repeated option: extra"},
        {{"on", "--label"}, "Missing value for --label."},
        {{"hold", "--ttl"}, "Missing value for --ttl."},
        {{"on", "--label", " \t\n"}, "Label can't be empty."},
        {{"off", "--id", "42"}, "Hold ID must be a UUID."},
        {{"on", "--for", "1h", "--until", "17:00"}, chooseOne},
        {{"hold", "--ttl", "5m", "--for", "5m"}, chooseOne},
        {{"on", "--display-awake", "--display-sleep"}, chooseOne},
        {{"hold"}, "hold requires --ttl, for example --ttl 10m."},
        {{"hold", "--id", holdIDText, "--lid"}, "hold requires --ttl, for example --ttl 10m."},
        {{"hold", "--id", holdIDText, "--ttl", "10m", "--lid"},
         "Renewals can't enable closed-lid. Start a new hold or use the menu."},
        {{"release"}, "release requires --id or --label."},
        {{"release", "--json"}, "release requires --id or --label."},
        {{"lid-permission"}, lid},
        {{"lid-permission", "setup"}, lid},
        {{"lid-permission", "status", "--json", "x"}, lid},
        {{"lid-permission", "status", "-j"}, lid},
        {{"helper", "install"}, helper},
        {{"helper"}, helper},
        {{"prepare-update", "--remove-lid-permission"}, update},
        {{"prepare-update", "--json", "--json"}, update},
        {{"prepare-uninstall", "--force"}, uninstall},
        {{"package-check", "--json"}, "Use oculant package-check."},
        // The duration readers' own refusals pass through unchanged.
        {{"on", "--for", "soon"}, "WakeError:invalidDuration"},
        {{"on", "--until", "25:00"}, "WakeError:invalidDuration"},
    };
    // On a mismatch the first two words are printed to show which row failed.
    for (const auto& [arguments, text] : cases)
        EXPECT_EQ(parseFailure(arguments), text) << arguments[0] << " " << (arguments.size() > 1 ? arguments[1] : "");
}
