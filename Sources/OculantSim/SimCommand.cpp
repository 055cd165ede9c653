#include "OculantSim/SimCommand.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Hex.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/Clock.h"
#include "OculantPlatform/Simulation/SimulatedAdministration.h"
#include "OculantPlatform/Simulation/SimulatedApplications.h"
#include "OculantPlatform/Simulation/SimulatedAudioOutput.h"
#include "OculantPlatform/Simulation/SimulatedBluetooth.h"
#include "OculantPlatform/Simulation/SimulatedDisplays.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedIdle.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"
#include "OculantPlatform/Simulation/SimulatedStandIns.h"
#include "OculantPlatform/Simulation/SimulatedUSBDevices.h"
#include "OculantPlatform/Simulation/SimulatedWiFi.h"
#include "OculantPlatform/Simulation/SystemPaths.h"
#include "OculantSim/SimFactGroups.h"
#include "OculantSim/SimStandIns.h"

#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace oculant::sim {

namespace fs = std::filesystem;

namespace {

// A refusal with the one sentence oculant-sim prints.
class SimError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Shared by the power and charging verbs, both of which refuse to go on when the power-source
// group has no battery.
constexpr const char* noBattery = "The simulated Mac has no battery; add one with oculant-sim battery PERCENT.";

// A command line that does not fit a verb's form.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a verb handler gets besides the checked root.
struct Context {
    std::optional<fs::path> root; // --root, else OCULANT_SIM_ROOT
    // The words after the verb name; --root and the verb name itself are already removed.
    std::vector<std::string> arguments;
    // Where show and help print; error messages go to the err stream that runSimCommand holds,
    // never here.
    std::ostream& out;
};

// One row of the verb table, which drives both the dispatch in runSimCommand and the help text.
struct Verb {
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    // Bounds on the number of words after the verb, checked before run is called; verbs with
    // several forms check their exact shape themselves.
    std::size_t minimumArguments;
    std::size_t maximumArguments;
    bool needsRoot; // the verb works on an existing simulated Mac
    // Gets an empty path when needsRoot is false; otherwise the root, already checked to contain a
    // facts directory.
    std::function<void(Context&, const fs::path& root)> run;
};

// Declared ahead because usageText lists the table, while the table itself refers to runHelp,
// which prints usageText.
const std::vector<Verb>& verbs();

// Builds the help text from the verb table, so its order is the table's order.
std::string usageText() {
    std::string text = "Usage: oculant-sim [--root ROOT] VERB [ARGUMENTS]\n"
                       "Without --root, the simulated Mac is the one OCULANT_SIM_ROOT names.\n\nVerbs:\n";
    for (const Verb& verb : verbs()) {
        std::string line = "  " + std::string(verb.usage);
        // Pads each usage to 34 characters so the summaries line up; "  show" (6 characters)
        // becomes 34, while a usage already 33 characters long gets two spaces instead.
        line.resize(std::max<std::size_t>(line.size() + 2, 34), ' ');
        text += line + std::string(verb.summary) + "\n";
    }
    return text;
}

// Accepts exactly "on" or "off"; any other spelling, including "On", is a usage error.
bool parseSwitch(const std::string& text) {
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    throw UsageError("Expected on or off, not \"" + text + "\".");
}

// Reads a fact group, which must decode; a missing file reads as the group's default.
template <typename Fact> Fact readGroup(const fs::path& root) {
    // lookup tells apart a missing file (present false) from one that exists but couldn't be read
    // (no value).
    const auto found = SimulatedFacts::lookup(root, Fact::group);
    if (!found.present)
        return Fact{};
    // Used only in messages, so the person sees which file under the root to fix.
    const std::string file = "facts/" + std::string(Fact::group) + ".json";
    if (!found.value)
        throw SimError(file + " can't be read. Run oculant-sim init again to reset it.");
    try {
        // A decode failure becomes a SimError, so the command exits with failure rather than
        // usage.
        return Fact::fromJSON(*found.value);
    } catch (const JSONDecodeError& error) {
        throw SimError(file + " isn't valid: " + error.what());
    }
}

template <typename Fact> void writeGroup(const fs::path& root, const Fact& fact) {
    // Round-trip through the decoder so that no setter writes a file readers would refuse.
    const JSON value = fact.toJSON();
    try {
        (void)Fact::fromJSON(value);
    } catch (const JSONDecodeError& error) {
        throw SimError(error.what());
    }
    SimulatedFacts::write(root, Fact::group, value);
}

// This program's own path, which the stand-in commands run.
fs::path simulatorPath() {
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw SimError("Couldn't find oculant-sim's own path: " + error.message() + ".");
    return path;
}

void runInit(Context& context, const fs::path&) {
    // init takes its root from its own argument rather than --root or OCULANT_SIM_ROOT; a relative
    // path is resolved against the current directory.
    const fs::path root = fs::absolute(context.arguments.at(0)).lexically_normal();
    // The facts directory is what runSimCommand later checks for before running any verb that
    // needs a root.
    createDirectoryChain(SimulatedFacts::directory(root));
    for (const FactGroup& group : factGroups()) {
        // Groups marked as not written have their file removed, so a later read finds no file and
        // falls back to the group's default.
        if (group.written) {
            SimulatedFacts::write(root, group.name, group.defaults());
        } else {
            std::error_code ignored;
            fs::remove(SimulatedFacts::file(root, group.name), ignored);
        }
    }
    // The file owners are reset with the facts, so a sudo rule left from before would have none.
    std::error_code ignored;
    // Errors are ignored, so a rule that was never installed doesn't stop init.
    fs::remove(SystemPaths::resolve(SudoRule::path, root), ignored);
    // Done after the facts are reset; a failure to find this program's path throws after the facts
    // are already in place.
    StandIns::install(root, simulatorPath());
}

void runShow(Context& context, const fs::path& root) {
    // Unlike readGroup, show only validates each group's JSON and prints it as stored, without
    // building the typed fact.
    JSON facts = JSON::object();
    std::vector<std::string> problems;
    for (const FactGroup& group : factGroups()) {
        const auto found = SimulatedFacts::lookup(root, group.name);
        // A group with no file is left out of the output entirely, while an unreadable or invalid
        // one appears as null.
        if (!found.present)
            continue;
        const std::string key(group.name);
        if (!found.value) {
            facts[key] = nullptr;
            problems.push_back("facts/" + key + ".json can't be read.");
            continue;
        }
        try {
            group.validate(*found.value);
            facts[key] = *found.value;
        } catch (const JSONDecodeError& error) {
            facts[key] = nullptr;
            problems.push_back("facts/" + key + ".json isn't valid: " + error.what());
        }
    }
    // The facts print before any error is raised, so standard output still holds the readable
    // groups even when the exit is a failure.
    context.out << SimulatedFacts::render(facts);
    if (!problems.empty()) {
        std::string message;
        for (const auto& problem : problems)
            message += (message.empty() ? "" : "\noculant-sim: ") + problem;
        throw SimError(message);
    }
}

void runPower(Context& context, const fs::path& root) {
    // sourceFrom gives no value for a word other than the ones it knows, which becomes a usage
    // error here.
    const auto source = SimulatedPowerSource::sourceFrom(context.arguments.at(0));
    if (!source)
        throw UsageError("Expected ac or battery, not \"" + context.arguments.at(0) + "\".");
    auto fact = readGroup<SimulatedPowerSource>(root);
    // Switching to battery needs a battery and stops it charging, since charging on battery power
    // is refused by the charging verb too.
    if (*source == SimulatedPowerSource::Source::battery) {
        if (!fact.battery)
            throw SimError(noBattery);
        fact.battery->charging = false;
    }
    fact.source = *source;
    writeGroup(root, fact);
}

void runBattery(Context& context, const fs::path& root) {
    const std::string& text = context.arguments.at(0);
    auto fact = readGroup<SimulatedPowerSource>(root);
    // "none" removes the battery and also forces AC power, so the group never says it runs on a
    // battery it lacks.
    if (text == "none") {
        fact.battery.reset();
        fact.source = SimulatedPowerSource::Source::ac;
        writeGroup(root, fact);
        return;
    }
    // Text that doesn't parse becomes -1, so it fails the range check below like "150" or "-5"
    // would.
    const int percent = Decimal::parse<int>(text, Decimal::Sign::minus).value_or(-1);
    if (percent < 0 || percent > 100)
        throw UsageError("Expected a battery percentage from 0 to 100 or none, not \"" + text + "\".");
    // A newly added battery starts not charging; an existing one keeps its charging flag and only
    // its percentage changes.
    if (!fact.battery)
        fact.battery = SimulatedPowerSource::Battery{percent, false};
    fact.battery->percent = percent;
    writeGroup(root, fact);
}

void runCharging(Context& context, const fs::path& root) {
    const bool charging = parseSwitch(context.arguments.at(0));
    auto fact = readGroup<SimulatedPowerSource>(root);
    if (!fact.battery)
        throw SimError(noBattery);
    // Mirrors the rule in runPower: turning charging on is refused while the source is the
    // battery, but turning it off is always allowed.
    if (charging && fact.source == SimulatedPowerSource::Source::battery)
        throw SimError("The battery can't charge on battery power; switch with oculant-sim power ac.");
    fact.battery->charging = charging;
    writeGroup(root, fact);
}

void runLowPowerMode(Context& context, const fs::path& root) {
    auto fact = readGroup<SimulatedLowPowerMode>(root);
    // The group is read first, so any other fields it holds keep their values.
    fact.enabled = parseSwitch(context.arguments.at(0));
    writeGroup(root, fact);
}

// true, false or unreadable (absent).
std::optional<bool> parseReadable(const std::string& text, std::string_view yes, std::string_view no) {
    if (text == yes)
        return true;
    if (text == no)
        return false;
    if (text == "unreadable")
        return std::nullopt;
    throw UsageError("Expected " + std::string(yes) + ", " + std::string(no) + " or unreadable, not \"" + text +
                     "\".");
}

void runSleepDisabled(Context& context, const fs::path& root) {
    // Example: "sleep-disabled true false" gives live true and stored false; "sleep-disabled
    // unreadable" leaves both absent because STORED defaults to the live value.
    const auto effective = parseReadable(context.arguments.at(0), "true", "false");
    const auto stored =
        context.arguments.size() > 1 ? parseReadable(context.arguments.at(1), "true", "false") : effective;
    // Both fields are set from the arguments, so the group is built fresh without reading the old
    // one.
    withFactLock(root, [&] { writeGroup(root, SimulatedSleepSetting{effective, stored}); });
}

std::int32_t parseStatus(const std::string& text, std::int64_t minimum) {
    // Parsed as 64-bit so a value just above the 32-bit range is refused instead of overflowing,
    // then narrowed once it fits.
    const auto value = Decimal::parse<std::int64_t>(text, Decimal::Sign::minus);
    if (!value || *value < minimum || *value > std::numeric_limits<std::int32_t>::max())
        throw UsageError("Expected a status from " + std::to_string(minimum) + " to 2147483647, not \"" + text + "\".");
    return static_cast<std::int32_t>(*value);
}

std::int32_t parseMilliseconds(const std::string& text) {
    // The upper bound is SimulatedCommands::longestCrashCallerDelay; the message gives it as
    // 60000.
    const auto value = Decimal::parse<std::int32_t>(text);
    if (!value || *value < 0 || *value > SimulatedCommands::longestCrashCallerDelay)
        throw UsageError("Expected milliseconds from 0 to 60000, not \"" + text + "\".");
    return *value;
}

void runSleepRequests(Context& context, const fs::path& root) {
    const std::string& mode = context.arguments.at(0);
    std::optional<std::int32_t> refuse;
    // refuse needs its code and accept must stand alone; any other shape reaches the usage error
    // below.
    if (mode == "refuse" && context.arguments.size() == 2) {
        const auto code = Decimal::parse<std::int64_t>(context.arguments.at(1), Decimal::Sign::minus);
        // The range runs from the lowest signed to the highest unsigned 32-bit value, so both
        // spellings of a code pass, and zero is refused.
        if (!code || *code == 0 || *code < std::numeric_limits<std::int32_t>::min() ||
            *code > std::numeric_limits<std::uint32_t>::max())
            throw UsageError("Expected a non-zero return code, not \"" + context.arguments.at(1) + "\".");
        // Codes such as 0xE00002F0 may be given unsigned; they are kept as signed 32-bit values.
        refuse = static_cast<std::int32_t>(static_cast<std::uint32_t>(*code));
    } else if (mode != "accept" || context.arguments.size() != 1) {
        throw UsageError("Usage: oculant-sim sleep-requests accept|refuse CODE");
    }
    // The read, change and write run inside one withFactLock call; accept stores no code at all.
    withFactLock(root, [&] {
        auto fact = readGroup<SimulatedSleepRequests>(root);
        fact.refuse = refuse;
        writeGroup(root, fact);
    });
}

void runLid(Context& context, const fs::path& root) {
    // closed maps to true, open to false and unreadable to an absent value.
    writeGroup(root, SimulatedLid{parseReadable(context.arguments.at(0), "closed", "open")});
}

void runThermal(Context& context, const fs::path& root) {
    const std::string& state = context.arguments.at(0);
    // unreadable is checked first because isKnownState accepts only the four real states.
    if (state == "unreadable")
        return writeGroup(root, SimulatedThermal{std::nullopt});
    if (!SimulatedThermal::isKnownState(state))
        throw UsageError("Expected nominal, fair, serious, critical or unreadable, not \"" + state + "\".");
    writeGroup(root, SimulatedThermal{state});
}

void runAdministrator(Context& context, const fs::path& root) {
    const std::string& answer = context.arguments.at(0);
    if (answer != "yes" && answer != "no")
        throw UsageError("Expected yes or no, not \"" + answer + "\".");
    // The whole account group is rebuilt from the answer rather than read and changed.
    writeGroup(root, SimulatedAccount{answer == "yes"});
}

void runSudoRule(Context& context, const fs::path& root) {
    const std::string& action = context.arguments.at(0);
    if (action != "install" && action != "remove")
        throw UsageError("Expected install or remove, not \"" + action + "\".");
    // The rule lives at SudoRule::path inside the simulated Mac, resolved under the root.
    const fs::path file = SystemPaths::resolve(SudoRule::path, root);
    // Read before the file changes, so a broken owners group stops the command before the rule is
    // touched.
    auto owners = readGroup<SimulatedFileOwners>(root);
    if (action == "install") {
        writeFileAtomically(file, SudoRule::content);
        // The mode is set after the atomic write, so it lands on the final file; if chmod fails,
        // the owners group is left unwritten.
        if (::chmod(file.c_str(), 0440) != 0)
            throw FileError(FileError::Kind::system, errno,
                            systemErrorText("Couldn't set the mode of " + file.string(), errno));
        // The owner entry is keyed by the unresolved SudoRule::path rather than the file under the
        // root, and records owner and group 0.
        owners.files[std::string(SudoRule::path)] = {0, 0};
    } else {
        std::error_code error;
        // fs::remove returns false without an error when the file is absent, so removing a missing
        // rule still succeeds and clears its owner entry.
        if (!fs::remove(file, error) && error)
            throw SimError("Couldn't remove " + file.string() + ": " + error.message() + ".");
        owners.files.erase(std::string(SudoRule::path));
    }
    writeGroup(root, owners);
}

// normal | hang | stuck (pmset) | crash-caller MILLISECONDS (pmset) | fail STATUS TEXT
void setBehavior(Context& context, const fs::path& root, bool isPmset) {
    const std::string& mode = context.arguments.at(0);
    // Left default-constructed for "normal", so that form writes a behavior with none of its
    // fields set.
    SimulatedCommands::Behavior behavior;
    const std::size_t count = context.arguments.size();
    // Each mode needs its exact word count: fail takes STATUS and TEXT, crash-caller takes
    // MILLISECONDS, the rest take nothing; stuck and crash-caller are accepted only for pmset.
    if (mode == "fail" && count == 3)
        behavior.fail = SimulatedCommands::Failure{parseStatus(context.arguments.at(1), 1), context.arguments.at(2)};
    else if (mode == "hang" && count == 1)
        behavior.hang = true;
    else if (mode == "stuck" && count == 1 && isPmset)
        behavior.stuck = true;
    else if (mode == "crash-caller" && count == 2 && isPmset)
        behavior.crashCaller = parseMilliseconds(context.arguments.at(1));
    else if (mode != "normal" || count != 1)
        throw UsageError(isPmset ? "Usage: oculant-sim pmset normal|hang|stuck|crash-caller MILLISECONDS|fail STATUS TEXT"
                                 : "Usage: oculant-sim sudo normal|hang|fail STATUS TEXT");
    auto fact = readGroup<SimulatedCommands>(root);
    (isPmset ? fact.pmset : fact.sudo) = behavior;
    writeGroup(root, fact);
}

void runSudoBehavior(Context& context, const fs::path& root) {
    setBehavior(context, root, false);
}

void runPmsetBehavior(Context& context, const fs::path& root) {
    setBehavior(context, root, true);
}

// admin-prompt accept|cancel|hang | admin-prompt fail STATUS TEXT
void runAdminPrompt(Context& context, const fs::path& root) {
    const auto& arguments = context.arguments;
    const auto answer = SimulatedAdminPrompt::answerFrom(arguments.at(0));
    // A missing answer compares unequal to fail, so failing is false and the usage check below
    // still catches it.
    const bool failing = answer == SimulatedAdminPrompt::Answer::fail;
    if (!answer || arguments.size() != (failing ? 3u : 1u))
        throw UsageError("Usage: oculant-sim admin-prompt accept|cancel|hang|fail STATUS TEXT");
    auto fact = readGroup<SimulatedAdminPrompt>(root);
    fact.answer = *answer;
    // Cleared on every change, so a failure set by an earlier fail doesn't linger after switching
    // to accept, cancel or hang.
    fact.fail.reset();
    if (failing)
        fact.fail = SimulatedCommands::Failure{parseStatus(arguments.at(1), 1), arguments.at(2)};
    writeGroup(root, fact);
}

void runVisudo(Context& context, const fs::path& root) {
    const std::string& text = context.arguments.at(0);
    using Visudo = SimulatedAdminPrompt::Visudo;
    // Maps the three words onto the Visudo values; anything else leaves no value and is a usage
    // error.
    const std::optional<Visudo> visudo = text == "accept"             ? std::optional(Visudo::accept)
                                         : text == "reject-staged"    ? std::optional(Visudo::rejectStaged)
                                         : text == "reject-installed" ? std::optional(Visudo::rejectInstalled)
                                                                      : std::nullopt;
    if (!visudo)
        throw UsageError("Expected accept, reject-staged or reject-installed, not \"" + text + "\".");
    auto fact = readGroup<SimulatedAdminPrompt>(root);
    fact.visudo = *visudo;
    writeGroup(root, fact);
}

void runOtherSudoRule(Context& context, const fs::path& root) {
    const std::string& text = context.arguments.at(0);
    using OtherRule = SimulatedSudoPolicy::OtherRule;
    // Maps none, both and disable-only onto the OtherRule values; any other word is a usage error.
    const std::optional<OtherRule> rule = text == "none"           ? std::optional(OtherRule::none)
                                          : text == "both"         ? std::optional(OtherRule::both)
                                          : text == "disable-only" ? std::optional(OtherRule::disableOnly)
                                                                   : std::nullopt;
    if (!rule)
        throw UsageError("Expected none, both or disable-only, not \"" + text + "\".");
    auto fact = readGroup<SimulatedSudoPolicy>(root);
    fact.otherRule = *rule;
    writeGroup(root, fact);
}

void runSudoHonorsRule(Context& context, const fs::path& root) {
    const std::string& answer = context.arguments.at(0);
    if (answer != "yes" && answer != "no")
        throw UsageError("Expected yes or no, not \"" + answer + "\".");
    auto fact = readGroup<SimulatedSudoPolicy>(root);
    // Only this field changes; the other sudo rule setting in the same group is kept.
    fact.honorsRule = answer == "yes";
    writeGroup(root, fact);
}

// helper-job loaded|absent|hang: the older helper registered with its job loaded, gone, or a
// launchctl that never answers.
void runHelperJob(Context& context, const fs::path& root) {
    const auto job = SimulatedHelperJob::jobFrom(context.arguments.at(0));
    if (!job)
        throw UsageError("Expected loaded, absent or hang, not \"" + context.arguments.at(0) + "\".");
    withFactLock(root, [&] {
        auto fact = readGroup<SimulatedHelperJob>(root);
        fact.job = *job;
        // loaded and absent also set the registration to match, while hang leaves the registration
        // as it was.
        if (*job == SimulatedHelperJob::Job::loaded)
            fact.registration = SimulatedHelperJob::Registration::enabled;
        else if (*job == SimulatedHelperJob::Job::absent)
            fact.registration = SimulatedHelperJob::Registration::notRegistered;
        writeGroup(root, fact);
    });
}

void runHelperUnregister(Context& context, const fs::path& root) {
    const auto unregister = SimulatedHelperJob::unregisterFrom(context.arguments.at(0));
    if (!unregister)
        throw UsageError("Expected normal, fail or leave, not \"" + context.arguments.at(0) + "\".");
    withFactLock(root, [&] {
        auto fact = readGroup<SimulatedHelperJob>(root);
        fact.unregister = *unregister;
        writeGroup(root, fact);
    });
}

// app launch ID [--front] | app quit ID | app front ID|none
void runApp(Context& context, const fs::path& root) {
    const auto& arguments = context.arguments;
    const std::string& action = arguments.at(0);
    // launch takes an ID and an optional third word, which must be exactly --front; quit and front
    // take just the ID.
    const bool launch = action == "launch" && (arguments.size() == 2 || (arguments.size() == 3 && arguments[2] == "--front"));
    if (!launch && !((action == "quit" || action == "front") && arguments.size() == 2))
        throw UsageError("Usage: oculant-sim app launch ID [--front] | app quit ID | app front ID|none");
    const std::string& id = arguments.at(1);
    withFactLock(root, [&] {
        auto fact = readGroup<SimulatedApplications>(root);
        if (launch) {
            fact.running.insert(id);
            if (arguments.size() == 3)
                fact.frontmost = id;
        } else if (action == "quit") {
            // quit needs the application to be running, and quitting the frontmost one leaves
            // nothing frontmost.
            if (fact.running.erase(id) == 0)
                throw SimError("No application " + id + " is running.");
            if (fact.frontmost == id)
                fact.frontmost.reset();
        } else if (id == "none") {
            fact.frontmost.reset();
        } else {
            // Only a running application can be brought to the front.
            if (!fact.running.contains(id))
                throw SimError("No application " + id + " is running; launch it first.");
            fact.frontmost = id;
        }
        writeGroup(root, fact);
    });
}

std::int64_t parseCount(const std::string& text, std::string_view what) {
    const auto value = Decimal::parse<std::int64_t>(text);
    // The upper bound is SimulatedDisplays::maximumCount.
    if (!value || *value > SimulatedDisplays::maximumCount)
        throw UsageError("Expected " + std::string(what) + " from 0 to 32, not \"" + text + "\".");
    return *value;
}

// displays COUNT [--external N] [--mirrored] | displays unavailable
void runDisplays(Context& context, const fs::path& root) {
    const auto& arguments = context.arguments;
    if (arguments.at(0) == "unavailable") {
        if (arguments.size() != 1)
            throw UsageError("Usage: oculant-sim displays COUNT [--external N] [--mirrored] | displays unavailable");
        return writeGroup(root, SimulatedDisplays{std::nullopt});
    }
    // Starts with no external displays and no mirroring; the options below may change both.
    SimulatedDisplays::List list{parseCount(arguments.at(0), "a display count"), 0, false};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // --external consumes the next word as its value; a repeated option simply overwrites, so
        // the last one wins.
        if (arguments[i] == "--external" && i + 1 < arguments.size())
            list.external = parseCount(arguments[++i], "an external display count");
        else if (arguments[i] == "--mirrored")
            list.mirrored = true;
        else
            throw UsageError("Usage: oculant-sim displays COUNT [--external N] [--mirrored] | displays unavailable");
    }
    // Example: "displays 1 --external 2" is refused, while "displays 2 --external 1 --mirrored"
    // stores count 2, external 1, mirrored.
    if (list.external > list.count)
        throw UsageError("The external displays can't outnumber the displays.");
    writeGroup(root, SimulatedDisplays{list});
}

// idle SECONDS | idle none: the last input SECONDS ago, or an unknown idle time.
void runIdle(Context& context, const fs::path& root) {
    const std::string& text = context.arguments.at(0);
    // An empty SimulatedIdle is the unknown idle time.
    if (text == "none")
        return writeGroup(root, SimulatedIdle{});
    const auto seconds = Decimal::parse<std::int64_t>(text);
    if (!seconds || *seconds > 315'576'000)
        throw UsageError("Expected idle seconds from 0 to 315576000 or none, not \"" + text + "\".");
    // Stored as the moment of the last input, now minus the seconds, so the idle time a reader
    // sees keeps growing; "idle 60" stores a moment one minute back.
    writeGroup(root, SimulatedIdle{SystemClock::shared().now().adding(-static_cast<double>(*seconds))});
}

// The options after a verb's fixed arguments: each of `names` at most once, with a value.
std::map<std::string, std::string> parseOptions(const std::vector<std::string>& arguments, std::size_t first,
                                                std::initializer_list<std::string_view> names, const char* usage) {
    std::map<std::string, std::string> options;
    // Walks the words in pairs from first; a name not in the list, a name with no value, or a name
    // given twice is a usage error.
    for (std::size_t i = first; i < arguments.size(); i += 2) {
        const bool known = std::find(names.begin(), names.end(), arguments[i]) != names.end();
        // emplace reports false for a name already present, which is how a repeated option is
        // caught.
        if (!known || i + 1 >= arguments.size() || !options.emplace(arguments[i], arguments[i + 1]).second)
            throw UsageError(usage);
    }
    return options;
}

constexpr const char* audioUsage =
    "Usage: oculant-sim audio add UID [--name NAME] [--input-only] | audio remove UID | audio default UID|none | "
    "audio restart";

// audio add UID [--name NAME] [--input-only] | remove UID | default UID|none | restart
void runAudio(Context& context, const fs::path& root) {
    // A copy, because a trailing --input-only is popped off before the rest is checked.
    auto arguments = context.arguments;
    const std::string action = arguments.at(0);
    bool inputOnly = false;
    // Only the final word is checked: "audio add X --input-only --name N" leaves --input-only in
    // place, and parseOptions then refuses it.
    if (action == "add" && !arguments.empty() && arguments.back() == "--input-only") {
        inputOnly = true;
        arguments.pop_back();
    }
    // add needs at least the UID, with the rest left to parseOptions; remove and default need
    // exactly one UID; restart takes nothing.
    const bool fits = action == "add" ? arguments.size() >= 2
                      : action == "remove" || action == "default" ? arguments.size() == 2
                                                                  : action == "restart" && arguments.size() == 1;
    if (!fits)
        throw UsageError(audioUsage);
    withFactLock(root, [&] {
        auto fact = readGroup<SimulatedAudioOutput>(root);
        // Finds a device by UID, returning the end iterator when none has it.
        const auto named = [&](const std::string& uid) {
            return std::find_if(fact.devices.begin(), fact.devices.end(),
                                [&](const SimulatedAudioOutput::Device& device) { return device.uid == uid; });
        };
        if (action == "add") {
            const auto options = parseOptions(arguments, 2, {"--name"}, audioUsage);
            // A device is an output unless --input-only was given, and has no name unless --name
            // is.
            SimulatedAudioOutput::Device device{arguments[1], std::nullopt, !inputOnly};
            if (const auto name = options.find("--name"); name != options.end())
                device.name = name->second;
            // Adding a UID that already exists replaces the whole device, so its name goes back to
            // none when --name is left out.
            if (const auto existing = named(device.uid); existing != fact.devices.end())
                *existing = device;
            else
                fact.devices.push_back(device);
        } else if (action == "remove") {
            const auto existing = named(arguments[1]);
            if (existing == fact.devices.end())
                throw SimError("No audio device " + arguments[1] + ".");
            fact.devices.erase(existing);
            // Removing the default output also clears the default.
            if (fact.defaultUID == arguments[1])
                fact.defaultUID.reset();
        } else if (action == "default") {
            if (arguments[1] == "none") {
                fact.defaultUID.reset();
            } else {
                const auto existing = named(arguments[1]);
                // The default must be a known device that is an output; an input-only device is
                // refused.
                if (existing == fact.devices.end() || !existing->output)
                    throw SimError("No audio output device " + arguments[1] + "; add it first.");
                fact.defaultUID = arguments[1];
            }
        } else {
            // restart changes nothing else; it only counts one more restart.
            ++fact.restarts;
        }
        writeGroup(root, fact);
    });
}

constexpr const char* usbUsage =
    "Usage: oculant-sim usb attach VID:PID [--serial S] [--name N] | usb detach VID:PID [--serial S]";

// VID:PID as four hexadecimal digits each.
std::pair<std::uint32_t, std::uint32_t> parseModel(const std::string& text) {
    // Needs exactly nine characters with a colon in the middle; "046d:c52b" gives vendor 0x046d
    // (1133) and product 0xc52b (50475).
    const auto vendor = text.size() == 9 && text[4] == ':' ? Hex::parse<std::uint16_t>(text.substr(0, 4)) : std::nullopt;
    const auto product = vendor ? Hex::parse<std::uint16_t>(text.substr(5)) : std::nullopt;
    if (!vendor || !product)
        throw UsageError("Expected a USB model as VID:PID in hexadecimal (046d:c52b), not \"" + text + "\".");
    return {*vendor, *product};
}

// usb attach VID:PID [--serial S] [--name N] | usb detach VID:PID [--serial S]
void runUSB(Context& context, const fs::path& root) {
    const auto& arguments = context.arguments;
    const std::string& action = arguments.at(0);
    if ((action != "attach" && action != "detach") || arguments.size() < 2)
        throw UsageError(usbUsage);
    // The model is checked before the options, so a bad VID:PID is reported first.
    const auto [vendor, product] = parseModel(arguments[1]);
    // detach accepts only --serial, so --name there is a usage error.
    const auto options = action == "attach" ? parseOptions(arguments, 2, {"--serial", "--name"}, usbUsage)
                                            : parseOptions(arguments, 2, {"--serial"}, usbUsage);
    const auto serial = options.find("--serial");
    withFactLock(root, [&] {
        auto fact = readGroup<SimulatedUSBDevices>(root);
        if (action == "attach") {
            // A device is kept as the JSON properties it reports, with the numbers and optional
            // strings under their property keys.
            JSON properties = JSON::object();
            properties["idVendor"] = vendor;
            properties["idProduct"] = product;
            if (serial != options.end())
                properties["kUSBSerialNumberString"] = serial->second;
            if (const auto name = options.find("--name"); name != options.end())
                properties["kUSBProductString"] = name->second;
            // attach always appends, even when an identical device is already there, so one detach
            // can remove several.
            fact.devices.push_back(properties);
        } else {
            const auto before = fact.devices.size();
            // Removes every matching device: with two 046d:c52b devices of serials A and B,
            // "--serial A" removes one, while no --serial removes both.
            std::erase_if(fact.devices, [&](const JSON& device) {
                // A missing key reads as null JSON, so a device without a serial never matches a
                // given --serial.
                const auto value = [&](const char* key) { return device.contains(key) ? device[key] : JSON(); };
                return value("idVendor") == JSON(vendor) && value("idProduct") == JSON(product) &&
                       (serial == options.end() || value("kUSBSerialNumberString") == JSON(serial->second));
            });
            // Nothing removed means nothing matched, which is an error rather than a silent
            // success.
            if (fact.devices.size() == before)
                throw SimError("No USB device " + arguments[1] + (serial == options.end() ? "" : " " + serial->second) +
                               " is attached.");
        }
        writeGroup(root, fact);
    });
}

// One of `names`, whose index is the raw value; `none` (when given) is absent.
std::optional<std::int64_t> parseNamed(const std::string& text, const std::vector<std::string_view>& names,
                                       std::string_view none = {}) {
    // Empty entries are never matched, so they hold an index without offering a word: in
    // wifiAnswers, "restricted" gives 1 and "denied" gives 2.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty() && text == names[i])
            return static_cast<std::int64_t>(i);
    // The none word is checked only after the names and only when the caller gave one.
    if (!none.empty() && text == none)
        return std::nullopt;
    // Lists the accepted words for the message, skipping empty entries and adding the none word
    // last.
    std::string expected;
    for (const auto name : names)
        if (!name.empty())
            expected += (expected.empty() ? "" : ", ") + std::string(name);
    if (!none.empty())
        expected += ", " + std::string(none);
    throw UsageError("Expected one of " + expected + ", not \"" + text + "\".");
}

// Each word's index is the raw value stored.
const std::vector<std::string_view> wifiStatuses{"not-determined", "restricted", "denied", "always", "when-in-use"};
// Index 0 is left empty so not-determined can't be given as an answer while the other words keep
// the same indices as wifiStatuses.
const std::vector<std::string_view> wifiAnswers{"", "restricted", "denied", "always", "when-in-use"};
constexpr std::string_view wifiUsage =
    "Usage: oculant-sim wifi location-services on|off | authorization STATUS | request-answer ANSWER|none | "
    "join SSID [--hex] [--interface NAME] | leave [--interface NAME] | power on|off [--interface NAME] | "
    "interfaces none|empty";

// The interface named by a trailing "--interface NAME" (default en0), made when missing.
SimulatedWiFi::Interface& wifiInterface(SimulatedWiFi& fact, const std::vector<std::string>& options) {
    // Without options the interface is en0; the only other accepted shape is exactly "--interface
    // NAME" with a non-empty name.
    std::string name = "en0";
    if (options.size() == 2 && options[0] == "--interface" && !options[1].empty())
        name = options[1];
    else if (!options.empty())
        throw UsageError(std::string(wifiUsage));
    // An absent interface list is created empty first, so joining or powering an interface works
    // after "interfaces none".
    if (!fact.interfaces)
        fact.interfaces.emplace();
    for (auto& interface : *fact.interfaces)
        if (interface.name == name)
            return interface;
    // A missing interface is created powered on with no network; the reference returned stays
    // valid until the list changes again.
    fact.interfaces->push_back(SimulatedWiFi::Interface{name, true, std::nullopt});
    return fact.interfaces->back();
}

std::vector<std::uint8_t> ssidBytes(const std::string& text, bool hex) {
    // Without --hex the SSID's characters are its bytes as typed.
    if (!hex)
        return {text.begin(), text.end()};
    // With --hex the text must decode to whole bytes, or it is a usage error.
    auto bytes = Hex::parseBytes(text);
    if (!bytes)
        throw UsageError("Expected whole bytes in hexadecimal, not \"" + text + "\".");
    return std::move(*bytes);
}

// wifi location-services on|off | authorization STATUS | request-answer ANSWER|none |
// join SSID [--hex] [--interface NAME] | leave [--interface NAME] | power on|off [--interface NAME] |
// interfaces none|empty
void runWiFi(Context& context, const fs::path& root) {
    const auto& arguments = context.arguments;
    const std::string& action = arguments.at(0);
    withFactLock(root, [&] {
        auto fact = readGroup<SimulatedWiFi>(root);
        // Each form's word count is checked here, so a wrong shape falls through to the usage
        // error at the end, before anything is written.
        if (action == "location-services" && arguments.size() == 2) {
            fact.locationServices = parseSwitch(arguments[1]);
        } else if (action == "authorization" && arguments.size() == 2) {
            // With no none word, parseNamed returns a value or throws, so this dereference always
            // has a value.
            fact.authorization = *parseNamed(arguments[1], wifiStatuses);
        } else if (action == "request-answer" && arguments.size() == 2) {
            fact.request = parseNamed(arguments[1], wifiAnswers, "none");
        } else if (action == "join" && arguments.size() >= 2) {
            // --hex is recognised only directly after the SSID; "join X --interface en1 --hex"
            // leaves three option words and is refused.
            std::vector<std::string> options(arguments.begin() + 2, arguments.end());
            const bool hex = !options.empty() && options[0] == "--hex";
            if (hex)
                options.erase(options.begin());
            wifiInterface(fact, options).ssid = ssidBytes(arguments[1], hex);
        } else if (action == "leave") {
            // leave on an interface not yet listed creates it (powered on) and then clears its
            // network.
            wifiInterface(fact, std::vector<std::string>(arguments.begin() + 1, arguments.end())).ssid.reset();
        } else if (action == "power" && arguments.size() >= 2) {
            // The switch is parsed before the interface is looked up, so a bad on|off is reported
            // first.
            const bool on = parseSwitch(arguments[1]);
            wifiInterface(fact, std::vector<std::string>(arguments.begin() + 2, arguments.end())).power = on;
        } else if (action == "interfaces" && arguments.size() == 2 && arguments[1] == "none") {
            // none makes the interface list absent, while empty keeps a list with no interfaces;
            // the two are different states.
            fact.interfaces.reset();
        } else if (action == "interfaces" && arguments.size() == 2 && arguments[1] == "empty") {
            fact.interfaces.emplace();
        } else {
            throw UsageError(std::string(wifiUsage));
        }
        // Every accepted form reaches this single write; an error thrown earlier in the lock
        // leaves the group unchanged.
        writeGroup(root, fact);
    });
}

// Indices are the raw values stored, as with the Wi-Fi lists.
const std::vector<std::string_view> bluetoothAuthorizations{"not-determined", "restricted", "denied", "allowed"};
// Index 0 is empty so not-determined can't be an answer, while the other words keep their indices
// from bluetoothAuthorizations.
const std::vector<std::string_view> bluetoothAnswers{"", "restricted", "denied", "allowed"};
const std::vector<std::string_view> bluetoothStates{"unknown", "resetting", "unsupported", "unauthorized", "off", "on"};
constexpr std::string_view bluetoothUsage =
    "Usage: oculant-sim bluetooth authorization AUTHORIZATION | state STATE | request-answer ANSWER|none | "
    "pair ADDRESS [--name NAME] | unpair ADDRESS | connect ADDRESS | disconnect ADDRESS";

// Returns the first device with the address, or throws so connect, disconnect and unpair refuse an
// unknown address.
SimulatedBluetooth::Device& pairedDevice(SimulatedBluetooth& fact, const std::string& address) {
    for (auto& device : fact.devices)
        if (device.address == address)
            return device;
    throw SimError("No device " + address + " is paired; pair it first.");
}

// bluetooth authorization A | state S | request-answer A|none | pair ADDRESS [--name NAME] |
// unpair ADDRESS | connect ADDRESS | disconnect ADDRESS
void runBluetooth(Context& context, const fs::path& root) {
    const auto& arguments = context.arguments;
    const std::string& action = arguments.at(0);
    withFactLock(root, [&] {
        auto fact = readGroup<SimulatedBluetooth>(root);
        if (action == "authorization" && arguments.size() == 2) {
            fact.authorization = *parseNamed(arguments[1], bluetoothAuthorizations);
        } else if (action == "state" && arguments.size() == 2) {
            fact.state = *parseNamed(arguments[1], bluetoothStates);
        } else if (action == "request-answer" && arguments.size() == 2) {
            fact.request = parseNamed(arguments[1], bluetoothAnswers, "none");
        } else if (action == "pair" && (arguments.size() == 2 || (arguments.size() == 4 && arguments[2] == "--name"))) {
            std::optional<std::string> name;
            if (arguments.size() == 4)
                name = arguments[3];
            bool found = false;
            // Pairing a known address again only updates its name, clearing it when --name is left
            // out, and keeps its connected state.
            for (auto& device : fact.devices)
                if (device.address == arguments[1]) {
                    device.name = name;
                    found = true;
                }
            // A newly paired device starts disconnected.
            if (!found)
                fact.devices.push_back(SimulatedBluetooth::Device{arguments[1], name, false});
        } else if (action == "unpair" && arguments.size() == 2) {
            (void)pairedDevice(fact, arguments[1]);
            // pairedDevice above throws when the address is absent; otherwise every entry with
            // that address is removed.
            std::erase_if(fact.devices, [&](const auto& device) { return device.address == arguments[1]; });
        } else if ((action == "connect" || action == "disconnect") && arguments.size() == 2) {
            // Both need a paired device and only flip its connected flag.
            pairedDevice(fact, arguments[1]).connected = action == "connect";
        } else {
            throw UsageError(std::string(bluetoothUsage));
        }
        writeGroup(root, fact);
    });
}

void runHelp(Context& context, const fs::path&) {
    // Needs no root, so it works even without a simulated Mac.
    context.out << usageText();
}

const std::vector<Verb>& verbs() {
    // Built once on first use; its order is the help order, and runSimCommand looks verbs up here
    // by exact name.
    static const std::vector<Verb> table{
        {"init", "init ROOT", "lay out a simulated Mac with default facts and stand-in commands", 1, 1,
         false, runInit},
        {"show", "show", "print every fact as JSON", 0, 0, true, runShow},
        {"power", "power ac|battery", "the power source in use", 1, 1, true, runPower},
        {"battery", "battery PERCENT|none", "the internal battery's charge, or no battery", 1, 1, true,
         runBattery},
        {"charging", "charging on|off", "whether the battery is charging (on AC power)", 1, 1, true,
         runCharging},
        {"low-power-mode", "low-power-mode on|off", "Low Power Mode", 1, 1, true, runLowPowerMode},
        {"sleep-disabled", "sleep-disabled VALUE [STORED]",
         "SleepDisabled (true|false|unreadable), live and stored, or stored apart", 1, 2, true,
         runSleepDisabled},
        {"sleep-requests", "sleep-requests accept|refuse CODE", "accept or refuse requests to sleep", 1, 2,
         true, runSleepRequests},
        {"lid", "lid open|closed|unreadable", "the lid", 1, 1, true, runLid},
        {"thermal", "thermal nominal|fair|serious|critical|unreadable", "the thermal state", 1, 1, true,
         runThermal},
        {"administrator", "administrator yes|no", "whether the account is an administrator", 1, 1, true,
         runAdministrator},
        {"sudo-rule", "sudo-rule install|remove", "the closed-lid sudo rule, as root:wheel 0440", 1, 1, true,
         runSudoRule},
        {"sudo", "sudo normal|hang|fail STATUS TEXT", "how the stand-in sudo behaves", 1, 3, true,
         runSudoBehavior},
        {"pmset", "pmset normal|hang|stuck|crash-caller MILLISECONDS|fail STATUS TEXT",
         "how the stand-in pmset behaves (stuck: the stored value stays; crash-caller: turning sleep off "
         "kills its caller, then waits, then applies)",
         1, 3, true, runPmsetBehavior},
        {"admin-prompt", "admin-prompt accept|cancel|hang|fail STATUS TEXT",
         "how a person answers the administrator prompt", 1, 3, true, runAdminPrompt},
        {"visudo", "visudo accept|reject-staged|reject-installed",
         "whether visudo accepts the rule before and after it moves into place", 1, 1, true, runVisudo},
        {"other-sudo-rule", "other-sudo-rule none|both|disable-only",
         "another sudo rule allowing both pmset commands, or only disablesleep 1", 1, 1, true, runOtherSudoRule},
        {"sudo-honors-rule", "sudo-honors-rule yes|no", "whether sudo honours the closed-lid rule", 1, 1, true,
         runSudoHonorsRule},
        {"helper-job", "helper-job loaded|absent|hang",
         "the older helper registered and loaded, gone, or a launchctl that hangs", 1, 1, true, runHelperJob},
        {"helper-unregister", "helper-unregister normal|fail|leave",
         "unregistering the older helper works, fails, or leaves its job listed", 1, 1, true, runHelperUnregister},
        {"app", "app launch ID [--front]|quit ID|front ID|none",
         "launch or quit an application by bundle id, or bring one to the front", 2, 3, true, runApp},
        {"displays", "displays COUNT [--external N] [--mirrored]|unavailable",
         "the active displays, or a display list that can't be read", 1, 4, true, runDisplays},
        {"idle", "idle SECONDS|none", "seconds since the last input, or unknown", 1, 1, true, runIdle},
        {"audio", "audio add UID [--name N] [--input-only]|remove UID|default UID|none|restart",
         "audio devices, the default output, or a restart of the audio service", 1, 5, true, runAudio},
        {"usb", "usb attach VID:PID [--serial S] [--name N]|detach VID:PID [--serial S]",
         "attach or detach a USB device", 2, 6, true, runUSB},
        {"wifi", "wifi location-services|authorization|request-answer|join|leave|power|interfaces ...",
         "the location permission, what a request answers, and the interfaces' power and networks", 1, 5, true,
         runWiFi},
        {"bluetooth", "bluetooth authorization|state|request-answer|pair|unpair|connect|disconnect ...",
         "the Bluetooth permission and radio, what a request answers, and the paired devices", 1, 4, true,
         runBluetooth},
        {"help", "help", "print this text", 0, 0, false, runHelp},
    };
    return table;
}

} // namespace

SimExit runSimCommand(const std::vector<std::string>& arguments, const SimulatedRoot& environmentRoot,
                      std::ostream& out, std::ostream& err) {
    // --root is recognised only as the very first word; later it is an ordinary argument.
    std::size_t index = 0;
    std::optional<fs::path> root;
    if (index < arguments.size() && arguments[index] == "--root") {
        // A missing or empty directory after --root is refused before the verb is even read.
        if (index + 1 >= arguments.size() || arguments[index + 1].empty()) {
            err << "oculant-sim: --root needs a directory.\n" << usageText();
            return SimExit::usage;
        }
        // A relative root is resolved against the current directory.
        root = fs::absolute(arguments[index + 1]).lexically_normal();
        index += 2;
    }
    // No verb at all prints the usage and exits with the usage status.
    if (index >= arguments.size()) {
        err << usageText();
        return SimExit::usage;
    }
    const std::string& name = arguments[index++];
    if (name == "stand-in") {
        // Run by the stand-in scripts; exits with the command's own status.
        if (!root || index >= arguments.size()) {
            err << "oculant-sim: Usage: oculant-sim --root ROOT stand-in sudo|pmset [ARGUMENTS]\n";
            return SimExit::usage;
        }
        const std::string& command = arguments[index++];
        return static_cast<SimExit>(StandIns::run(
            *root, command, {arguments.begin() + static_cast<std::ptrdiff_t>(index), arguments.end()}, err));
    }
    const Verb* verb = nullptr;
    // A linear search of the table by exact name; no prefix matching.
    for (const Verb& candidate : verbs()) {
        if (candidate.name == name)
            verb = &candidate;
    }
    if (!verb) {
        // An unknown verb prints its name and the full usage text.
        err << "oculant-sim: Unknown verb \"" << name << "\".\n" << usageText();
        return SimExit::usage;
    }
    // --root takes precedence over the root taken from the environment.
    Context context{root ? root : environmentRoot,
                    {arguments.begin() + static_cast<std::ptrdiff_t>(index), arguments.end()},
                    out};
    // Counts are checked before any root check, so a misused verb gets its usage line even when no
    // simulated Mac exists.
    if (context.arguments.size() < verb->minimumArguments || context.arguments.size() > verb->maximumArguments) {
        err << "oculant-sim: Usage: oculant-sim " << verb->usage << "\n";
        return SimExit::usage;
    }
    try {
        fs::path simulated;
        // Verbs that need a root require a facts directory inside it; a missing directory, or one
        // that can't be examined, counts as not a simulated Mac.
        if (verb->needsRoot) {
            if (!context.root)
                throw SimError("No simulated Mac: set OCULANT_SIM_ROOT or pass --root ROOT.");
            std::error_code ec;
            if (!fs::is_directory(SimulatedFacts::directory(*context.root), ec))
                throw SimError(context.root->string() +
                               " isn't a simulated Mac; lay one out with oculant-sim init " +
                               context.root->string() + ".");
            simulated = *context.root;
        }
        // simulated stays empty for verbs that don't need a root; init reads its root from its own
        // argument instead.
        verb->run(context, simulated);
    } catch (const UsageError& error) {
        err << "oculant-sim: " << error.what() << "\n";
        return SimExit::usage;
    } catch (const SimError& error) {
        // A refusal from the simulated Mac's state exits with failure, unlike a malformed command
        // line.
        err << "oculant-sim: " << error.what() << "\n";
        return SimExit::failure;
    } catch (const FileError& error) {
        // FileError's text is printed with a closing period added.
        err << "oculant-sim: " << error.what() << ".\n";
        return SimExit::failure;
    } catch (const std::exception& error) {
        // Any other exception also exits with failure, with its own text.
        err << "oculant-sim: " << error.what() << "\n";
        return SimExit::failure;
    }
    // Reached only when the handler returned without throwing.
    return SimExit::success;
}

} // namespace oculant::sim
