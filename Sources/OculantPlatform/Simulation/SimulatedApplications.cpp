/*
 * Encodes and strictly decodes the running-applications fact and reads it from a simulated root.
 * Decoding checks each bundle identifier and requires the frontmost one to be among those running.
 */
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Simulation/SimulatedFactDecoding.h"
#include "OculantPlatform/Simulation/SimulatedFacts.h"
#include "OculantPlatform/Simulation/SimulatedApplications.h"

namespace oculant {

namespace {

constexpr std::size_t maximumBundleIDBytes = 255;

// Length is counted in bytes, so an identifier of 0 or 256 bytes throws. Only C0 controls and DEL
// are rejected, which lets bytes from 0x80 up, and so UTF-8, through.
std::string bundleID(const JSON& value, std::string_view context) {
    std::string id = json::string(value, context);
    if (id.empty() || id.size() > maximumBundleIDBytes)
        throw JSONDecodeError("A bundle identifier must be 1 to 255 bytes.");
    for (const unsigned char c : id)
        if (c < 0x20 || c == 0x7f)
            throw JSONDecodeError("A bundle identifier can't hold control characters.");
    return id;
}

} // namespace

JSON SimulatedApplications::toJSON() const {
    JSON object = JSON::object();
    JSON list = JSON::array();
    for (const auto& id : running)
        list.push_back(id);
    object["running"] = list;
    object["frontmost"] = frontmost ? JSON(*frontmost) : JSON(nullptr);
    return object;
}

SimulatedApplications SimulatedApplications::fromJSON(const JSON& value) {
    requireOnlyKeys(value, {"running", "frontmost"}, "applications");
    SimulatedApplications result;
    const JSON& running = json::requireKey(value, "running");
    if (!running.is_array())
        throw JSONDecodeError("The running applications must be a list.");
    // running is a std::set, so duplicate identifiers in the list collapse to one and toJSON
    // writes them back sorted.
    for (const JSON& id : running)
        result.running.insert(bundleID(id, "running application"));
    const JSON& frontmost = json::requireKey(value, "frontmost");
    if (!frontmost.is_null()) {
        result.frontmost = bundleID(frontmost, "frontmost application");
        // This check relies on the running set being filled first. A frontmost "a" with running
        // ["b"] throws.
        if (!result.running.contains(*result.frontmost))
            throw JSONDecodeError("The frontmost application must be running.");
    }
    return result;
}

std::optional<SimulatedApplications> SimulatedApplications::read(const SimulatedRoot& root) {
    return readSimulatedFact<SimulatedApplications>(root, group, &SimulatedApplications::fromJSON);
}

} // namespace oculant
