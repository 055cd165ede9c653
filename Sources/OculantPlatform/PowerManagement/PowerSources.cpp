/*
 * Reads the machine's power facts. Each public call hands readFact the simulated group, a decoder
 * for its JSON, and a /sys reader as the fallback. The /sys readers go through readAttribute,
 * which bounds each read and trims blanks, so comparisons see the bare word the kernel wrote.
 * readPowerSupply collects the supply entries, sorts them, describes the first qualifying battery,
 * and derives the providing type from the external supplies' "online" values or, when none is
 * listed, from the battery's status.
 */
#include "OculantPlatform/PowerManagement/PowerSources.h"

#include "OculantPlatform/Foundation/Decimal.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedPower.h"

#include <algorithm>
#include <vector>

namespace oculant {

namespace fs = std::filesystem;

namespace {

// Bytes read at most from one attribute file.
constexpr std::size_t attributeLimit = 4096;
// Entries beyond this count, in directory iteration order, are never collected, so the later sort
// orders only the first 64 seen.
constexpr std::size_t maximumSupplies = 64;

// Trims spaces, tabs and newlines at both ends, so "Charging\n" becomes "Charging". A file of only
// blanks gives an empty string, which is not the same as absent (unreadable).
std::optional<std::string> readAttribute(const fs::path& file) {
    auto text = readBoundedFileQuietly(file, attributeLimit);
    if (!text)
        return std::nullopt;
    const auto first = text->find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return std::string();
    const auto last = text->find_last_not_of(" \t\n");
    return text->substr(first, last - first + 1);
}

// Absent for an unreadable or blank file; otherwise the trimmed text goes to Decimal::parse with a
// leading minus allowed.
std::optional<std::int64_t> readInteger(const fs::path& file) {
    const auto text = readAttribute(file);
    if (!text || text->empty())
        return std::nullopt;
    return Decimal::parse<std::int64_t>(*text, Decimal::Sign::minus);
}

// rfind at position 0 is a prefix test, so any type beginning with "USB" counts as external, as
// does "Mains".
bool isExternalSupplyType(const std::string& type) {
    return type == "Mains" || type.rfind("USB", 0) == 0;
}

// Gives the same shape readPowerSupply builds: a providing type from the simulated source, and one
// battery measured in percent of 100 only when the simulated file has a battery. No entry is made
// for an external supply.
PowerSourcesInfo fromSimulated(const SimulatedPowerSource& simulated) {
    PowerSourcesInfo info;
    info.providingType =
        std::string(simulated.source == SimulatedPowerSource::Source::battery ? PowerSourcesInfo::batteryPower
                                                                              : PowerSourcesInfo::acPower);
    if (simulated.battery) {
        JSON battery = JSON::object();
        battery["Type"] = "InternalBattery";
        battery["Name"] = "InternalBattery-0";
        battery["Power Source State"] = *info.providingType;
        battery["Current Capacity"] = simulated.battery->percent;
        battery["Max Capacity"] = 100;
        battery["Is Charging"] = simulated.battery->charging;
        info.sources.push_back(std::move(battery));
    }
    return info;
}

} // namespace

std::optional<PowerSourcesInfo> PowerSources::copyInfo(const SimulatedRoot& root,
                                                       const PowerFactPaths& paths) {
    // The /sys reader is wrapped in a lambda, so the directory is read only if readFact calls it.
    return readFact<PowerSourcesInfo>(
        root, SimulatedPowerSource::group,
        [](const JSON& value) { return fromSimulated(SimulatedPowerSource::fromJSON(value)); },
        [&] { return readPowerSupply(paths.powerSupply); });
}

std::optional<bool> PowerSources::lowPowerMode(const SimulatedRoot& root, const PowerFactPaths& paths) {
    return readFact<bool>(
        root, SimulatedLowPowerMode::group,
        [](const JSON& value) { return SimulatedLowPowerMode::fromJSON(value).enabled; },
        [&] { return readPlatformProfile(paths.platformProfile); });
}

bool PowerSources::powerSourceIsSimulated(const SimulatedRoot& root) {
    std::error_code ec;
    // Tests existence only: a file that would not decode still counts, and the result is false
    // when root holds no path.
    return root && fs::symlink_status(SimulatedFacts::file(*root, SimulatedPowerSource::group), ec).type() !=
                       fs::file_type::not_found;
}

std::optional<PowerSourcesInfo> PowerSources::readPowerSupply(const fs::path& directory) {
    std::vector<fs::path> supplies;
    std::error_code ec;
    fs::directory_iterator it(directory, ec), end;
    // An iteration error stops collecting but keeps the entries read before it.
    for (; !ec && it != end && supplies.size() < maximumSupplies; it.increment(ec))
        supplies.push_back(it->path());
    // Sorting makes the choice of battery stable: BAT0 wins over BAT1 whatever order the directory
    // yields.
    std::sort(supplies.begin(), supplies.end());

    bool externalListed = false;
    bool externalOnline = false;
    std::optional<JSON> battery;
    std::string batteryStatus;
    for (const fs::path& supply : supplies) {
        const auto type = readAttribute(supply / "type");
        if (!type)
            continue;
        // An external supply counts as listed even when offline. Any nonzero "online" value marks
        // AC.
        if (isExternalSupplyType(*type)) {
            externalListed = true;
            if (const auto online = readInteger(supply / "online"); online && *online != 0)
                externalOnline = true;
            continue;
        }
        // Only the first qualifying battery is described; any later "Battery" entries are ignored.
        if (*type != "Battery" || battery)
            continue;
        // A mouse's or keyboard's battery is not the machine's; an empty bay is no battery.
        if (readAttribute(supply / "scope") == std::optional<std::string>("Device"))
            continue;
        // Only an explicit 0 skips the entry; a missing "present" file keeps the battery.
        if (readInteger(supply / "present") == std::optional<std::int64_t>(0))
            continue;
        JSON description = JSON::object();
        description["Type"] = "InternalBattery";
        description["Name"] = supply.filename().string();
        // A "capacity" percentage is preferred. Otherwise the energy_now/energy_full pair is
        // tried, then charge_now/charge_full. If neither pair is readable, the description carries
        // no capacity keys.
        if (const auto capacity = readInteger(supply / "capacity")) {
            description["Current Capacity"] = *capacity;
            description["Max Capacity"] = 100;
        } else {
            for (const char* kind : {"energy", "charge"}) {
                const auto now = readInteger(supply / (std::string(kind) + "_now"));
                const auto full = readInteger(supply / (std::string(kind) + "_full"));
                if (now && full) {
                    description["Current Capacity"] = *now;
                    description["Max Capacity"] = *full;
                    break;
                }
            }
        }
        // Kept outside the loop for the AC decision below. A missing status reads as "", so "Is
        // Charging" is false.
        batteryStatus = readAttribute(supply / "status").value_or("");
        description["Is Charging"] = batteryStatus == "Charging";
        battery = std::move(description);
    }

    if (!externalListed && !battery)
        return std::nullopt;
    PowerSourcesInfo info;
    bool onAC = externalOnline;
    // Example: with no Mains or USB entry and a battery whose status is "Full", the result is AC
    // Power. If a Mains entry is listed but offline, the same battery gives Battery Power.
    if (!externalListed && (batteryStatus == "Charging" || batteryStatus == "Full"))
        onAC = true;
    // With no supply online and no battery (only an offline Mains, say), the result has no
    // providing type and no sources.
    if (onAC)
        info.providingType = std::string(PowerSourcesInfo::acPower);
    else if (battery)
        info.providingType = std::string(PowerSourcesInfo::batteryPower);
    if (battery) {
        if (info.providingType)
            (*battery)["Power Source State"] = *info.providingType;
        info.sources.push_back(std::move(*battery));
    }
    return info;
}

// Exact match after trimming: any other profile name, even an empty one, gives false; only an
// unreadable file gives absent.
std::optional<bool> PowerSources::readPlatformProfile(const fs::path& file) {
    const auto profile = readAttribute(file);
    if (!profile)
        return std::nullopt;
    return *profile == "low-power";
}

} // namespace oculant
