// The closed-lid session marker: who turned sleep off, and which session it was.
#include "OculantCore/ClosedLid/Session/ClosedLidSessionMarker.h"

#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

namespace {

// "YYYY-MM-DDTHH:MM:SSZ" exactly.
bool isWholeSecondUTC(std::string_view text) {
    // In the shape, each 'd' stands for one ASCII digit and every other character must match
    // exactly, so "2026-03-08T07:00:00Z" (20 characters) passes.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A fractional "07:00:00.5Z" already fails the length test; an offset such as "+01:00" in
        // place of "Z" fails here.
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

} // namespace

std::string ClosedLidSessionMarker::encoded() const {
    JSON object = JSON::object();
    object["enabledAt"] = enabledAt.iso8601();
    object["generation"] = generation.string();
    object["pid"] = pid;
    object["processStartMicros"] = processStartMicros;
    // An empty object is still written while no process is known, so a reader sees that a command
    // may be pending.
    if (enabling) {
        JSON command = JSON::object();
        if (enabling->process) {
            command["pid"] = enabling->process->pid;
            command["processStartMicros"] = enabling->process->processStartMicros;
        }
        object["enabling"] = command;
    }
    // Sorted keys keep the bytes the same for equal markers.
    return writeJSON(object, {.sortKeys = true, .escapeSlashes = false});
}

std::optional<ClosedLidSessionMarker> ClosedLidSessionMarker::decode(std::string_view text) {
    try {
        const JSON value = parseJSON(text);
        json::requireObject(value, "closed-lid session marker");
        const auto enabledAt = json::string(json::requireKey(value, "enabledAt"), "enabledAt");
        // The shape check runs before parsing, so a date the parser might accept with a fraction
        // or offset still fails to decode.
        if (!isWholeSecondUTC(enabledAt))
            return std::nullopt;
        const auto date = Date::parseISO8601(enabledAt);
        if (!date)
            return std::nullopt;
        ClosedLidSessionMarker marker;
        marker.pid = json::integer32(json::requireKey(value, "pid"), "pid");
        marker.processStartMicros =
            json::integer(json::requireKey(value, "processStartMicros"), "processStartMicros");
        marker.generation = json::uuid(json::requireKey(value, "generation"), "generation");
        marker.enabledAt = *date;
        // A missing key and a null value both mean no command.
        if (const auto command = value.find("enabling"); command != value.end() && !command->is_null()) {
            json::requireObject(*command, "enabling");
            marker.enabling = Enabling{};
            const auto pid = command->find("pid");
            const auto start = command->find("processStartMicros");
            // With only one of the two keys present, the Enabling stays without a process but
            // still marks a command as pending.
            if (pid != command->end() && start != command->end())
                marker.enabling->process =
                    CommandProcess{json::integer32(*pid, "pid"), json::integer(*start, "processStartMicros")};
        }
        return marker;
    } catch (const JSONDecodeError&) {
        return std::nullopt;
    }
}

} // namespace oculant
