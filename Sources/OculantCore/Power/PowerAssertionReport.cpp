/*
 * Converts power assertion entries and reports to and from JSON, and renders a report as text.
 * toJSON writes every key, with null for absent optionals. fromJSON reverses it and throws
 * JSONDecodeError on a wrong shape.
 */
#include "OculantCore/Power/PowerAssertionReport.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

namespace {

JSON optionalString(const std::optional<std::string>& value) {
    return value ? JSON(*value) : JSON(nullptr);
}

std::optional<std::string> decodeOptionalString(const JSON& object, std::string_view key) {
    // A key that optionalKey gives nothing for counts as absent; otherwise the value must be a
    // string.
    if (const JSON* value = json::optionalKey(object, key))
        return json::string(*value, key);
    return std::nullopt;
}

} // namespace

JSON PowerAssertionEntry::toJSON() const {
    JSON object = JSON::object();
    object["pid"] = pid;
    object["process"] = optionalString(processName);
    object["type"] = type;
    object["name"] = optionalString(name);
    object["ours"] = ours;
    return object;
}

PowerAssertionEntry PowerAssertionEntry::fromJSON(const JSON& value) {
    json::requireObject(value, "assertion");
    PowerAssertionEntry entry;
    entry.pid = json::integer32(json::requireKey(value, "pid"), "pid");
    entry.processName = decodeOptionalString(value, "process");
    entry.type = json::string(json::requireKey(value, "type"), "type");
    entry.name = decodeOptionalString(value, "name");
    entry.ours = json::boolean(json::requireKey(value, "ours"), "ours");
    return entry;
}

JSON PowerAssertionReport::toJSON() const {
    JSON object = JSON::object();
    object["appPID"] = appPID ? JSON(*appPID) : JSON(nullptr);
    JSON list = JSON::array();
    for (const auto& entry : assertions)
        list.push_back(entry.toJSON());
    object["assertions"] = std::move(list);
    JSON status = JSON::object();
    for (const auto& [type, level] : summary)
        status[type] = level;
    object["summary"] = std::move(status);
    return object;
}

PowerAssertionReport PowerAssertionReport::fromJSON(const JSON& value) {
    json::requireObject(value, "assertion report");
    PowerAssertionReport report;
    // A missing appPID leaves it absent; a present one must be a 32-bit integer.
    if (const JSON* pid = json::optionalKey(value, "appPID"))
        report.appPID = json::integer32(*pid, "appPID");
    const JSON& list = json::requireKey(value, "assertions");
    if (!list.is_array())
        throw JSONDecodeError("Expected an array for assertions.");
    for (const JSON& item : list)
        report.assertions.push_back(PowerAssertionEntry::fromJSON(item));
    const JSON& status = json::requireObject(json::requireKey(value, "summary"), "summary");
    // Every summary value must be an integer; keys are kept as given.
    for (auto it = status.begin(); it != status.end(); ++it)
        report.summary[it.key()] = json::integer(it.value(), "summary");
    return report;
}

std::string PowerAssertionReport::text() const {
    if (assertions.empty())
        return "No power assertions.";
    std::string text;
    bool anyOurs = false;
    // Lines are joined by line feeds, with none after the last.
    for (const auto& entry : assertions) {
        if (!text.empty())
            text += '\n';
        // An entry of ours for pid 12 named "x" gives `* proc (12)  PreventUserIdleSystemSleep
        // "x"`, with "unknown process" when the process name is absent.
        text += entry.ours ? "* " : "  ";
        text += entry.processName.value_or("unknown process");
        text += " (" + std::to_string(entry.pid) + ")  " + entry.type;
        if (entry.name)
            text += "  \"" + *entry.name + "\"";
        anyOurs = anyOurs || entry.ours;
    }
    // The legend follows only when some line carries the mark.
    if (anyOurs)
        text += "\n* held by Oculant";
    return text;
}

std::string PowerAssertionReport::jsonData() const {
    return writeJSON(toJSON(), {.sortKeys = true, .escapeSlashes = false, .pretty = true});
}

} // namespace oculant
