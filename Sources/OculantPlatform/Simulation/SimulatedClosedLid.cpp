/*
 * Encodes and strictly decodes the closed-lid facts (sleep setting, sleep requests, lid, thermal
 * state, account) and answers them through readFact; only the lid falls back to a Linux source,
 * the ACPI lid files. requestSleep is the one writer here. It reads, changes and rewrites the
 * sleep-requests file inside withFactLock, so processes take turns on <root>/.facts.lock. The
 * readers take no lock.
 */
#include "OculantPlatform/Simulation/SimulatedClosedLid.h"

#include "OculantPlatform/Foundation/FileDescriptor.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <vector>

namespace oculant {

namespace fs = std::filesystem;

// The setting nests under one key, so the file reads {"SleepDisabled": {...}}; nullable writes a
// side that can't be read as JSON null.
JSON SimulatedSleepSetting::toJSON() const {
    JSON setting = JSON::object();
    setting["effective"] = nullable(effective);
    setting["stored"] = nullable(stored);
    JSON object = JSON::object();
    object[std::string(settingName)] = setting;
    return object;
}

// Both levels reject unknown keys. "effective" and "stored" must both be present, even when they
// are null.
SimulatedSleepSetting SimulatedSleepSetting::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {settingName}, "sleep-setting");
    const JSON& setting = json::requireKey(value, settingName);
    requireOnlyKeys(setting, {"effective", "stored"}, settingName);
    return SimulatedSleepSetting{nullableBoolean(setting, "effective"), nullableBoolean(setting, "stored")};
}

JSON SimulatedSleepRequests::toJSON() const {
    JSON object = JSON::object();
    object["count"] = count;
    object["refuse"] = refuse ? JSON(*refuse) : JSON(nullptr);
    return object;
}

SimulatedSleepRequests SimulatedSleepRequests::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"count", "refuse"}, "sleep-requests");
    SimulatedSleepRequests result;
    // A negative count is rejected, since requestSleep only ever adds one to it.
    result.count = json::integer(json::requireKey(value, "count"), "count");
    if (result.count < 0)
        throw JSONDecodeError("The sleep request count can't be negative.");
    const JSON& refuse = json::requireKey(value, "refuse");
    // A null "refuse" leaves requests accepted. A refusal of 0 is rejected because requestSleep
    // reports 0 as an accepted request.
    if (!refuse.is_null()) {
        result.refuse = json::integer32(refuse, "refuse");
        if (*result.refuse == 0)
            throw JSONDecodeError("A refusal needs a non-zero return code.");
    }
    return result;
}

JSON SimulatedLid::toJSON() const {
    JSON object = JSON::object();
    object["closed"] = nullable(closed);
    return object;
}

SimulatedLid SimulatedLid::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"closed"}, "lid");
    return SimulatedLid{nullableBoolean(value, "closed")};
}

bool SimulatedThermal::isKnownState(std::string_view state) {
    // The match is exact and case-sensitive: "Nominal" is not a known state.
    return state == "nominal" || state == "fair" || state == "serious" || state == "critical";
}

JSON SimulatedThermal::toJSON() const {
    JSON object = JSON::object();
    object["state"] = state ? JSON(*state) : JSON(nullptr);
    return object;
}

SimulatedThermal SimulatedThermal::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"state"}, "thermal");
    const JSON& state = json::requireKey(value, "state");
    // An explicit null decodes to an unknown state, not to the "nominal" default.
    if (state.is_null())
        return SimulatedThermal{std::nullopt};
    auto text = json::string(state, "state");
    if (!isKnownState(text))
        throw JSONDecodeError("The thermal state must be nominal, fair, serious, critical or null.");
    return SimulatedThermal{std::move(text)};
}

JSON SimulatedAccount::toJSON() const {
    JSON object = JSON::object();
    object["administrator"] = administrator;
    return object;
}

SimulatedAccount SimulatedAccount::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"administrator"}, "account");
    return SimulatedAccount{json::boolean(json::requireKey(value, "administrator"), "administrator")};
}

void withFactLock(const fs::path& root, const std::function<void()>& change) {
    const fs::path file = root / ".facts.lock";
    // The descriptor is held until the function returns, so the lock lasts exactly as long as
    // `change` runs.
    const FileDescriptor fd = openPrivateFile(file, O_RDWR);
    if (!fd.valid())
        throw FileError(FileError::Kind::system, errno,
                        systemErrorText("Couldn't open " + file.string(), errno));
    // flock blocks until the lock is exclusive. A signal that interrupts the wait (EINTR) retries;
    // any other error throws before `change` runs.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw FileError(FileError::Kind::system, errno,
                            systemErrorText("Couldn't lock " + file.string(), errno));
    }
    change(); // closing the descriptor gives the lock up, also when `change` throws
}

namespace ClosedLidFacts {

namespace {

// For groups with no Linux source the fallback always answers absent, so only a decodable file
// gives a value.
template <typename Fact> std::optional<Fact> simulatedOnly(const SimulatedRoot& root) {
    return readFact<Fact>(
        root, Fact::group, [](const JSON& value) { return Fact::fromJSON(value); },
        [] { return std::optional<Fact>(); });
}

} // namespace

std::optional<SimulatedSleepSetting> sleepSetting(const SimulatedRoot& root) {
    return simulatedOnly<SimulatedSleepSetting>(root);
}

std::optional<std::string> thermalState(const SimulatedRoot& root) {
    const auto fact = simulatedOnly<SimulatedThermal>(root);
    // A missing fact and a fact whose state is null both give absent.
    return fact ? fact->state : std::nullopt;
}

std::optional<bool> lidClosed(const SimulatedRoot& root, const fs::path& acpiLidDirectory) {
    // A lid file that does not decode gives absent. Only a missing file falls through to ACPI.
    const auto fact = readFact<SimulatedLid>(
        root, SimulatedLid::group, [](const JSON& value) { return SimulatedLid::fromJSON(value); },
        [&]() -> std::optional<SimulatedLid> {
            const auto closed = readACPILid(acpiLidDirectory);
            // No readable ACPI lid state makes the whole fact absent, not the "open" default.
            if (!closed)
                return std::nullopt;
            return SimulatedLid{closed};
        });
    return fact ? fact->closed : std::nullopt;
}

std::optional<bool> readACPILid(const fs::path& directory) {
    std::vector<fs::path> lids;
    std::error_code error;
    // If the directory can't be opened or iteration fails, listing stops. The paths gathered so
    // far are still tried, and an empty list gives absent.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        lids.push_back(it->path());
    // Sorting makes "first" mean first by path rather than by directory order, e.g. LID0 before
    // LID1.
    std::sort(lids.begin(), lids.end());
    for (const auto& lid : lids) {
        // A missing or unreadable state file is skipped, and at most 4096 bytes are read.
        const auto text = readBoundedFileQuietly(lid / "state", 4096);
        if (!text)
            continue;
        const auto colon = text->find(':');
        // Only text whose part before the first colon is exactly "state" counts; anything else
        // moves on to the next lid.
        if (colon == std::string::npos || text->compare(0, colon, "state") != 0)
            continue;
        // Example: "state:      open\n" has its colon at 5. Dropping "state:", then the leading
        // spaces and tabs, then the trailing line feed leaves "open".
        std::string_view word(*text);
        word.remove_prefix(colon + 1);
        while (!word.empty() && (word.front() == ' ' || word.front() == '\t'))
            word.remove_prefix(1);
        while (!word.empty() && (word.back() == '\n' || word.back() == ' '))
            word.remove_suffix(1);
        // Any other word, an empty one included, moves on to the next lid.
        if (word == "open")
            return false;
        if (word == "closed")
            return true;
    }
    return std::nullopt;
}

std::int32_t requestSleep(const SimulatedRoot& root) {
    // Without a simulated Mac nothing is asked.
    if (!root)
        return kIOReturnNotFound;
    // The result stays kIOReturnNotFound unless the locked change sets it. A failure to lock,
    // decode or write therefore ends as not found.
    std::int32_t result = kIOReturnNotFound;
    try {
        withFactLock(*root, [&] {
            const auto found = SimulatedFacts::lookup(*root, SimulatedSleepRequests::group);
            // A missing file, and one that can't be read or isn't JSON, both leave not found, and
            // no default file is written.
            if (!found.value)
                return;
            auto requests = SimulatedSleepRequests::fromJSON(*found.value);
            // A refusal returns its code without rewriting the file, so the request is not
            // counted.
            if (requests.refuse) {
                result = *requests.refuse;
                return;
            }
            // Example: a count of 2 is written back as 3.
            requests.count += 1;
            SimulatedFacts::write(*root, SimulatedSleepRequests::group, requests.toJSON());
            // This is set only after the write has succeeded, so a failed write reports not found
            // rather than 0.
            result = 0;
        });
    } catch (const FileError&) {
    } catch (const JSONDecodeError&) {
    }
    return result;
}

} // namespace ClosedLidFacts

} // namespace oculant
