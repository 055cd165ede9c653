#include "OculantSim/SimCommand.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"
#include "OculantSim/SimFactGroups.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>

namespace oculant::sim {

namespace fs = std::filesystem;

namespace {

// A refusal with the one sentence oculant-sim prints.
class SimError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

constexpr const char* noBattery = "The simulated Mac has no battery; add one with oculant-sim battery PERCENT.";

// A command line that does not fit a verb's form.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Context {
    std::optional<fs::path> root; // --root, else OCULANT_SIM_ROOT
    std::vector<std::string> arguments;
    std::ostream& out;
};

struct Verb {
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    std::size_t argumentCount;
    bool needsRoot; // the verb works on an existing simulated Mac
    std::function<void(Context&, const fs::path& root)> run;
};

const std::vector<Verb>& verbs();

std::string usageText() {
    std::string text = "Usage: oculant-sim [--root ROOT] VERB [ARGUMENTS]\n"
                       "Without --root, the simulated Mac is the one OCULANT_SIM_ROOT names.\n\nVerbs:\n";
    for (const Verb& verb : verbs()) {
        std::string line = "  " + std::string(verb.usage);
        line.resize(std::max<std::size_t>(line.size() + 2, 34), ' ');
        text += line + std::string(verb.summary) + "\n";
    }
    return text;
}

bool parseSwitch(const std::string& text) {
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    throw UsageError("Expected on or off, not \"" + text + "\".");
}

// Reads a fact group, which must decode; a missing file reads as the group's default.
template <typename Fact> Fact readGroup(const fs::path& root) {
    const auto found = SimulatedFacts::lookup(root, Fact::group);
    if (!found.present)
        return Fact{};
    const std::string file = "facts/" + std::string(Fact::group) + ".json";
    if (!found.value)
        throw SimError(file + " can't be read. Run oculant-sim init again to reset it.");
    try {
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

void runInit(Context& context, const fs::path&) {
    const fs::path root = fs::absolute(context.arguments.at(0)).lexically_normal();
    createDirectoryChain(SimulatedFacts::directory(root));
    for (const FactGroup& group : factGroups())
        SimulatedFacts::write(root, group.name, group.defaults());
}

void runShow(Context& context, const fs::path& root) {
    JSON facts = JSON::object();
    std::vector<std::string> problems;
    for (const FactGroup& group : factGroups()) {
        const auto found = SimulatedFacts::lookup(root, group.name);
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
    context.out << SimulatedFacts::render(facts);
    if (!problems.empty()) {
        std::string message;
        for (const auto& problem : problems)
            message += (message.empty() ? "" : "\noculant-sim: ") + problem;
        throw SimError(message);
    }
}

void runPower(Context& context, const fs::path& root) {
    const auto source = SimulatedPowerSource::sourceFrom(context.arguments.at(0));
    if (!source)
        throw UsageError("Expected ac or battery, not \"" + context.arguments.at(0) + "\".");
    auto fact = readGroup<SimulatedPowerSource>(root);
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
    if (text == "none") {
        fact.battery.reset();
        fact.source = SimulatedPowerSource::Source::ac;
        writeGroup(root, fact);
        return;
    }
    const int percent = Decimal::parse<int>(text, Decimal::Sign::minus).value_or(-1);
    if (percent < 0 || percent > 100)
        throw UsageError("Expected a battery percentage from 0 to 100 or none, not \"" + text + "\".");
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
    if (charging && fact.source == SimulatedPowerSource::Source::battery)
        throw SimError("The battery can't charge on battery power; switch with oculant-sim power ac.");
    fact.battery->charging = charging;
    writeGroup(root, fact);
}

void runLowPowerMode(Context& context, const fs::path& root) {
    auto fact = readGroup<SimulatedLowPowerMode>(root);
    fact.enabled = parseSwitch(context.arguments.at(0));
    writeGroup(root, fact);
}

void runHelp(Context& context, const fs::path&) {
    context.out << usageText();
}

const std::vector<Verb>& verbs() {
    static const std::vector<Verb> table{
        {"init", "init ROOT", "lay out a simulated Mac with default facts", 1, false, runInit},
        {"show", "show", "print every fact as JSON", 0, true, runShow},
        {"power", "power ac|battery", "the power source in use", 1, true, runPower},
        {"battery", "battery PERCENT|none", "the internal battery's charge, or no battery", 1, true,
         runBattery},
        {"charging", "charging on|off", "whether the battery is charging (on AC power)", 1, true,
         runCharging},
        {"low-power-mode", "low-power-mode on|off", "Low Power Mode", 1, true, runLowPowerMode},
        {"help", "help", "print this text", 0, false, runHelp},
    };
    return table;
}

} // namespace

SimExit runSimCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::size_t index = 0;
    std::optional<fs::path> root;
    if (index < arguments.size() && arguments[index] == "--root") {
        if (index + 1 >= arguments.size() || arguments[index + 1].empty()) {
            err << "oculant-sim: --root needs a directory.\n" << usageText();
            return SimExit::usage;
        }
        root = fs::absolute(arguments[index + 1]).lexically_normal();
        index += 2;
    }
    if (index >= arguments.size()) {
        err << usageText();
        return SimExit::usage;
    }
    const std::string& name = arguments[index++];
    const Verb* verb = nullptr;
    for (const Verb& candidate : verbs()) {
        if (candidate.name == name)
            verb = &candidate;
    }
    if (!verb) {
        err << "oculant-sim: Unknown verb \"" << name << "\".\n" << usageText();
        return SimExit::usage;
    }
    Context context{root ? root : simulatedMacRoot(),
                    {arguments.begin() + static_cast<std::ptrdiff_t>(index), arguments.end()},
                    out};
    if (context.arguments.size() != verb->argumentCount) {
        err << "oculant-sim: Usage: oculant-sim " << verb->usage << "\n";
        return SimExit::usage;
    }
    try {
        fs::path simulated;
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
        verb->run(context, simulated);
    } catch (const UsageError& error) {
        err << "oculant-sim: " << error.what() << "\n";
        return SimExit::usage;
    } catch (const SimError& error) {
        err << "oculant-sim: " << error.what() << "\n";
        return SimExit::failure;
    } catch (const FileError& error) {
        err << "oculant-sim: " << error.what() << ".\n";
        return SimExit::failure;
    } catch (const std::exception& error) {
        err << "oculant-sim: " << error.what() << "\n";
        return SimExit::failure;
    }
    return SimExit::success;
}

} // namespace oculant::sim
