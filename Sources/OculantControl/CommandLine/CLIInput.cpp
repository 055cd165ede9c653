/*
 * Turns the tool's argument list into a CLIInput. `parse` dispatches on the first word: help
 * words, agent and package-check get their own forms, the two package-preparation commands and the
 * lid-permission words have small parsers, and every other word goes through the engine-command
 * table. Each engine command checks its arguments against its own option list, and each option may
 * appear once. A value option takes the next argument, and duration text is resolved against the
 * given `now` and calendar. Rules checked after the loop refuse conflicting options, and they can
 * turn a hold into a renewal or an off into a release.
 */
#include "OculantControl/CommandLine/CLIInput.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantCore/Time/DurationText.h"
#include "OculantCore/Time/TimeInput.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace oculant {

namespace {

// One message for three conflicts: a duration given together with --until, --for given with --ttl,
// and both display options.
constexpr const char* chooseOne = "Choose one duration and one display option.";

// One row of the engine table: the command word, the action its request starts from, and the only
// options it accepts. The action can still change after the arguments are parsed.
struct EngineCommand {
    std::string_view word;
    ControlAction action;
    std::vector<std::string_view> options;
};

// Built once, on first use. The string_views point at literals, so they stay valid for the whole
// program, and `seen` sets may safely hold them.
const std::vector<EngineCommand>& engineCommands() {
    static const std::vector<EngineCommand> table{
        {"status", ControlAction::status, {"--json", "--assertions"}},
        {"on",
         ControlAction::start,
         {"--for", "--until", "--label", "--display-awake", "--display-sleep", "--override-low-power", "--lid",
          "--json"}},
        {"off", ControlAction::stopAll, {"--id", "--label", "--json"}},
        {"hold",
         ControlAction::lease,
         {"--id", "--ttl", "--for", "--label", "--display-awake", "--display-sleep", "--override-low-power", "--lid",
          "--json"}},
        {"release", ControlAction::release, {"--id", "--label", "--json"}},
        {"run",
         ControlAction::runner,
         {"--label", "--display-awake", "--display-sleep", "--override-low-power", "--lid", "--json"}},
    };
    return table;
}

// Sets only the request and its json flag, so every other field keeps its default and only one
// form is set.
CLIInput requestForm(ControlRequest request, bool json = false) {
    CLIInput input;
    input.request = std::move(request);
    input.json = json;
    return input;
}

// prepare-update and prepare-uninstall: options from the command's set, each at most once.
CLIInput packagePreparation(const std::vector<std::string>& arguments) {
    // Reading arguments[0] is safe because `parse` only calls this with a list whose first word is
    // one of the two commands.
    const bool uninstall = arguments[0] == "prepare-uninstall";
    const std::set<std::string_view> allowed =
        uninstall ? std::set<std::string_view>{"--json", "--remove-lid-permission"} : std::set<std::string_view>{"--json"};
    // Insert returns false for a repeat, so "prepare-uninstall --json --json" is refused on the
    // second --json. The set then also records which flags were given.
    std::set<std::string_view> seen;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!allowed.count(arguments[i]) || !seen.insert(arguments[i]).second)
            throw InputError(uninstall ? "Use oculant prepare-uninstall [--remove-lid-permission] [--json]."
                                       : "Use oculant prepare-update [--json].");
    }
    ControlRequest request;
    request.action = uninstall ? ControlAction::prepareUninstall : ControlAction::prepareUpdate;
    request.removeLidPermission = seen.count("--remove-lid-permission") > 0;
    return requestForm(std::move(request), seen.count("--json") > 0);
}

// lid-permission and the older helper words: a second word from the table, then at most "--json".
CLIInput lidPermission(const std::vector<std::string>& arguments) {
    // "helper" is the older spelling: the same shape, but its own action table and its own refusal
    // message.
    const bool helper = arguments[0] == "helper";
    static const std::array<std::pair<std::string_view, ControlAction>, 3> lidWords{{
        {"status", ControlAction::lidPermissionStatus},
        {"install", ControlAction::lidPermissionInstall},
        {"remove", ControlAction::lidPermissionRemove},
    }};
    static const std::array<std::pair<std::string_view, ControlAction>, 3> helperWords{{
        {"status", ControlAction::helperStatus},
        {"setup", ControlAction::helperSetup},
        {"remove", ControlAction::helperRemove},
    }};
    // Example: "helper setup" maps to helperSetup, while "lid-permission setup" is refused because
    // lidWords has install in that place.
    const auto& words = helper ? helperWords : lidWords;
    // Declared to return CLIInput only so that `return refuse();` compiles; every call throws.
    const auto refuse = [&]() -> CLIInput {
        throw InputError(helper ? "oculant helper is deprecated. Use oculant lid-permission status|install|remove [--json]."
                                : "Use oculant lid-permission status|install|remove [--json].");
    };
    // Accepts the command, a subcommand and an optional --json in third place. "lid-permission
    // --json status" fails the lookup below, because arguments[1] is then "--json".
    if (arguments.size() < 2 || arguments.size() > 3 || (arguments.size() == 3 && arguments[2] != "--json"))
        return refuse();
    const auto found = std::find_if(words.begin(), words.end(), [&](const auto& entry) { return entry.first == arguments[1]; });
    if (found == words.end())
        return refuse();
    ControlRequest request;
    request.action = found->second;
    return requestForm(std::move(request), arguments.size() == 3);
}

CLIInput engineCommand(const std::vector<std::string>& arguments, Date now, const Calendar& calendar) {
    const auto& table = engineCommands();
    // Any word that no earlier branch of `parse` claimed ends up here, so a typo is reported as an
    // unknown command.
    const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.word == arguments[0]; });
    if (entry == table.end())
        throw InputError("Unknown command: " + arguments[0] + ". Use oculant --help.");
    const bool isRun = entry->action == ControlAction::runner;

    CLIInput input;
    ControlRequest request;
    request.action = entry->action;
    // Holds views of the table's option literals (`*option`), not of `arguments`.
    std::set<std::string_view> seen;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& element = arguments[i];
        // For run, "--" ends option parsing, and everything after it becomes the command. Example:
        // "run --label x -- make --json" gives the command {"make", "--json"} and leaves json
        // false.
        if (isRun && element == "--") {
            input.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        // Example: --ttl is found for hold but not for on, so "on --ttl 5m" is refused here.
        const auto option = std::find(entry->options.begin(), entry->options.end(), element);
        if (option == entry->options.end() || !seen.insert(*option).second)
            throw InputError("Unknown or repeated option: " + element);

        if (element == "--json") {
            input.json = true;
        } else if (element == "--assertions") {
            input.assertions = true;
        } else if (element == "--display-awake") {
            request.displayAwake = true;
        } else if (element == "--display-sleep") {
            request.displayAwake = false;
        } else if (element == "--override-low-power") {
            request.lowPowerOverride = true;
        } else if (element == "--lid") {
            request.closedLid = true;
        } else {
            // Reached by --for, --ttl, --until, --label and --id. The value is the next argument,
            // and `++i` skips it so it is never read as an option; "--label --json" makes "--json"
            // the label.
            if (i + 1 >= arguments.size())
                throw InputError("Missing value for " + element + ".");
            const std::string& value = arguments[++i];
            // --for and --ttl share one reader and both fill `duration`; giving both is refused
            // after the loop.
            if (element == "--for" || element == "--ttl") {
                request.duration = TimeInput::sessionDuration(value, now, calendar);
            } else if (element == "--until") {
                // Read in the user's own time zone, like "--for until 17:00", and sent as the
                // distance to it: the application would read a clock time in its own zone.
                request.duration = TimeInput::until(value, now, calendar).since(now);
            } else if (element == "--label") {
                // A label of only white space is refused, but the value is stored untrimmed.
                if (durationtext::trimWhiteSpace(value).empty())
                    throw InputError("Label can't be empty.");
                request.label = value;
            } else if (element == "--id") {
                const auto id = UUID::parse(value);
                if (!id)
                    throw InputError("Hold ID must be a UUID.");
                request.id = *id;
            }
        }
    }

    // Conflicts are checked after the loop, so the same message results whatever order the options
    // came in.
    const bool hasDuration = seen.count("--for") || seen.count("--ttl");
    if ((hasDuration && seen.count("--until")) || (seen.count("--for") && seen.count("--ttl")) ||
        (seen.count("--display-awake") && seen.count("--display-sleep")))
        throw InputError(chooseOne);
    // Per-command rules, applied once every option is known.
    switch (entry->action) {
    case ControlAction::lease:
        if (!hasDuration)
            throw InputError("hold requires --ttl, for example --ttl 10m.");
        // Giving --id turns a hold into a renewal of that hold, and a renewal may not ask for
        // closed-lid. Example: "hold --ttl 10m --id <uuid>" becomes a renew request.
        if (seen.count("--id")) {
            if (seen.count("--lid"))
                throw InputError("Renewals can't enable closed-lid. Start a new hold or use the menu.");
            request.action = ControlAction::renew;
        }
        break;
    case ControlAction::stopAll:
        // "off" alone stops everything; with --id or --label it releases only the matching hold.
        if (seen.count("--id") || seen.count("--label"))
            request.action = ControlAction::release;
        break;
    case ControlAction::release:
        if (!seen.count("--id") && !seen.count("--label"))
            throw InputError("release requires --id or --label.");
        break;
    case ControlAction::runner:
        // Both "run" without "--" and "run --" with nothing after it leave the command empty.
        if (input.command.empty())
            throw InputError("Use oculant run -- command arguments.");
        break;
    default:
        break;
    }
    input.request = std::move(request);
    return input;
}

} // namespace

CLIInput CLIInput::parse(const std::vector<std::string>& arguments, Date now, const Calendar& calendar,
                         const AgentPIDs& pids) {
    // Any first word among the help words gives help, whatever follows, so "help on" still prints
    // help.
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        CLIInput input;
        input.help = true;
        return input;
    }
    const std::string& word = arguments[0];
    if (word == "agent") {
        CLIInput input;
        // The whole list, command word included, goes to the agent parser together with the
        // process probes.
        input.agent = AgentCommand::parse(arguments, pids);
        return input;
    }
    if (word == "package-check") {
        // package-check takes no options at all.
        if (arguments.size() > 1)
            throw InputError("Use oculant package-check.");
        CLIInput input;
        input.packageCheck = true;
        return input;
    }
    if (word == "prepare-update" || word == "prepare-uninstall")
        return packagePreparation(arguments);
    if (word == "lid-permission" || word == "helper")
        return lidPermission(arguments);
    return engineCommand(arguments, now, calendar);
}

} // namespace oculant
