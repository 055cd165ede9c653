/*
 * Encodes and strictly decodes the file-owners and commands facts. The commands fact uses one pair
 * of helpers for both commands, behaviorJSON and behaviorFrom. Their withStuck flag decides
 * whether the pmset-only keys "stuck" and "crashCaller" are written and accepted; for sudo they
 * are neither written nor allowed. Owner and group ids go through one shared range check into
 * unsigned 32-bit values.
 */
#include "OculantPlatform/Simulation/SimulatedStandIns.h"

#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"

#include <limits>

namespace oculant {

namespace {

// The signed value is checked against the uint32_t range before the cast, so -1 is rejected
// instead of wrapping to 4294967295.
std::uint32_t id(const JSON& object, std::string_view key) {
    const auto value = json::integer(json::requireKey(object, key), key);
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        throw JSONDecodeError("An owner or group id must be 0 to 4294967295.");
    return static_cast<std::uint32_t>(value);
}

JSON behaviorJSON(const SimulatedCommands::Behavior& behavior, bool withStuck) {
    JSON object = JSON::object();
    if (behavior.fail) {
        JSON fail = JSON::object();
        fail["status"] = behavior.fail->status;
        fail["text"] = behavior.fail->text;
        object["fail"] = fail;
    } else {
        object["fail"] = nullptr;
    }
    object["hang"] = behavior.hang;
    if (withStuck)
        object["stuck"] = behavior.stuck;
    // "crashCaller" is left out when unset rather than written as null, while "fail" is always
    // written, as null or an object.
    if (withStuck && behavior.crashCaller)
        object["crashCaller"] = *behavior.crashCaller;
    return object;
}

SimulatedCommands::Behavior behaviorFrom(const JSON& value, bool withStuck, std::string_view context) {
    // Without withStuck, a "stuck" or "crashCaller" key in the sudo object counts as unknown and
    // fails here.
    if (withStuck)
        requireOnlyKeys(value, {"fail", "hang", "stuck", "crashCaller"}, context);
    else
        requireOnlyKeys(value, {"fail", "hang"}, context);
    SimulatedCommands::Behavior behavior;
    const JSON& fail = json::requireKey(value, "fail");
    if (!fail.is_null()) {
        requireOnlyKeys(fail, {"status", "text"}, "fail");
        behavior.fail =
            SimulatedCommands::Failure{json::integer32(json::requireKey(fail, "status"), "status"),
                                       json::string(json::requireKey(fail, "text"), "text")};
    }
    behavior.hang = json::boolean(json::requireKey(value, "hang"), "hang");
    if (withStuck)
        behavior.stuck = json::boolean(json::requireKey(value, "stuck"), "stuck");
    // An absent key and a null both leave crashCaller unset. A value must be 0 to
    // longestCrashCallerDelay, so 60001 or -1 is a decode error.
    if (const auto crash = value.find("crashCaller"); withStuck && crash != value.end() && !crash->is_null()) {
        const auto milliseconds = json::integer32(*crash, "crashCaller");
        if (milliseconds < 0 || milliseconds > SimulatedCommands::longestCrashCallerDelay)
            throw JSONDecodeError("crashCaller must be 0 to 60000 milliseconds.");
        behavior.crashCaller = milliseconds;
    }
    return behavior;
}

} // namespace

JSON SimulatedFileOwners::toJSON() const {
    JSON object = JSON::object();
    // Paths come out in the map's sorted order, and each entry carries both ids.
    for (const auto& [path, owner] : files) {
        JSON entry = JSON::object();
        entry["group"] = owner.group;
        entry["owner"] = owner.owner;
        object[path] = entry;
    }
    return object;
}

SimulatedFileOwners SimulatedFileOwners::fromJSON(const JSON& value) {
    json::requireObject(value, "file-owners");
    SimulatedFileOwners result;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Only the first character is checked: an empty key or one like "etc/x" is rejected, and
        // any key that starts with '/' is accepted.
        if (it.key().empty() || it.key().front() != '/')
            throw JSONDecodeError("A file-owners key must be an absolute path.");
        requireOnlyKeys(it.value(), {"group", "owner"}, it.key());
        // Both ids must be present and in range; the order of keys in the file does not matter
        // because the map sorts by path.
        result.files[it.key()] = Owner{id(it.value(), "owner"), id(it.value(), "group")};
    }
    return result;
}

JSON SimulatedCommands::toJSON() const {
    JSON object = JSON::object();
    object["pmset"] = behaviorJSON(pmset, true);
    object["sudo"] = behaviorJSON(sudo, false);
    return object;
}

SimulatedCommands SimulatedCommands::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"pmset", "sudo"}, "commands");
    SimulatedCommands result;
    // Both command objects are required. The default of behaving normally comes from Behavior's
    // member defaults, not from leaving keys out.
    result.pmset = behaviorFrom(json::requireKey(value, "pmset"), true, "pmset");
    result.sudo = behaviorFrom(json::requireKey(value, "sudo"), false, "sudo");
    return result;
}

} // namespace oculant
