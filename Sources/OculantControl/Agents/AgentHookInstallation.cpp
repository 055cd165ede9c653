/*
 * Reads an agent tool's JSON settings file, judges whether this system's hook handlers in it are
 * complete and current, and rewrites it to add or strip them. Both health and change begin with
 * read, which parses the file and checks its shape, so later steps can index each entry's "hooks"
 * array without checking again. A handler counts as ours by owns, from the command's fixed prefix
 * and tool-specific suffix, whatever executable path sits between them. change strips every
 * handler of ours and, when installing, appends one fresh handler per event. It writes only when
 * the result differs in meaning, and backs up the old bytes first when there were any.
 */
#include "OculantControl/Agents/AgentHookInstallation.h"

#include "OculantControl/Agents/AgentFileEditing.h"
#include "OculantControl/Agents/AgentHookInput.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"
#include "OculantPlatform/Foundation/RawValueTable.h"

#include <algorithm>
#include <set>

namespace oculant {

namespace {

// Indexed by Health, so the names must keep the order missing, installed, drifted.
constexpr detail::RawValueTable<AgentHookInstallation::Health, 3> healthNames{{"missing", "installed", "drifted"}};

constexpr const char* hooksDisabled = "Claude settings disable all hooks. Enable hooks in Claude settings, then repair.";
// owns recognises our handlers by this prefix, so changing it leaves handlers already in files
// unrecognised and never stripped.
constexpr std::string_view commandPrefix = "exec '";
constexpr std::string_view backupPrefix = "oculant-settings";

std::string titled(AgentHookTool tool, std::string_view rest) {
    return std::string(title(tool)) + std::string(rest);
}

// " agent <tool>-hook --pid "$PPID"": how every hook command of ours ends, whatever the path.
std::string commandSuffix(AgentHookTool tool) {
    return " agent " + commandName(tool) + " --pid \"$PPID\"";
}

const JSON* member(const JSON& object, const std::string& key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool isTrue(const JSON* value) {
    return value && value->is_boolean() && value->get<bool>();
}

// Null or a non-array is false; an empty array is true, so an event with no entries passes read.
bool isArrayOfObjects(const JSON* value) {
    return value && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const JSON& item) { return item.is_object(); });
}

// Equality of JSON values as the settings' meaning goes: object members in any order.
bool sameJSON(const JSON& a, const JSON& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        for (const auto& [key, value] : a.items()) {
            const JSON* other = member(b, key);
            if (!other || !sameJSON(value, *other))
                return false;
        }
        return true;
    }
    // Arrays still compare in order, element by element; only object members ignore order.
    if (a.is_array() && b.is_array())
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameJSON);
    return a == b;
}

bool disablesAllHooks(AgentHookTool tool, const JSON& object) {
    return tool == AgentHookTool::claude && isTrue(member(object, "disableAllHooks"));
}

} // namespace

struct AgentHookInstallation::Contents {
    std::optional<std::string> bytes; // nothing: there was no file
    JSON object;
};

std::string_view rawValue(AgentHookInstallation::Health health) {
    return healthNames.rawValue(health);
}

int AgentHookInstallation::timeout(AgentHookTool tool, std::string_view event) {
    // Example: codex with "Interrupt" gives 3; codex with "Stop", or claude with "SessionEnd",
    // gives 10.
    return tool == AgentHookTool::codex && (event == "Interrupt" || event == "SessionEnd") ? 3 : 10;
}

AgentHookInstallation::AgentHookInstallation(std::filesystem::path settingsURL, std::filesystem::path executable,
                                             AgentHookTool tool)
    : m_settingsURL(AgentFileEditing::resolvingLinks(settingsURL)), m_executable(std::move(executable)),
      m_tool(tool) {}

std::string AgentHookInstallation::hookCommand() const {
    const std::string path = AgentFileEditing::checkedExecutablePath(m_executable);
    std::string quoted;
    // A single-quoted shell word cannot hold a quote, so each one closes the quoting, adds a
    // double-quoted quote and reopens it: /A'B becomes '/A'"'"'B'.
    for (const char c : path) {
        if (c == '\'')
            quoted += "'\"'\"'";
        else
            quoted += c;
    }
    return std::string(commandPrefix) + quoted + "'" + commandSuffix(m_tool);
}

AgentHookInstallation::Contents AgentHookInstallation::read() const {
    Contents contents;
    contents.bytes = AgentFileEditing::read(m_settingsURL);
    // No file, or one that holds nothing (an editor's empty save, only whitespace): no settings.
    if (!contents.bytes || contents.bytes->find_first_not_of(" \t\n\r") == std::string::npos) {
        contents.object = JSON::object();
        return contents;
    }
    contents.object = parseJSON(*contents.bytes);
    // Like the agent tools' own readers, the top level must be an object or an array.
    if (!contents.object.is_object() && !contents.object.is_array())
        throw JSONDecodeError("The settings file does not hold a JSON object or array.");
    if (!contents.object.is_object())
        throw InputError(titled(m_tool, " settings must be a JSON object. The file wasn't changed."));
    const JSON* hooks = member(contents.object, "hooks");
    if (!hooks)
        return contents;
    if (!hooks->is_object())
        throw InputError(titled(m_tool, " hooks must be an object."));
    // Every event is checked, not only the tool's own, because health and change call at("hooks")
    // on each entry of each event.
    for (const auto& [event, entries] : hooks->items()) {
        const bool wellFormed = isArrayOfObjects(&entries) &&
                                std::all_of(entries.begin(), entries.end(), [](const JSON& entry) {
                                    return isArrayOfObjects(member(entry, "hooks"));
                                });
        if (!wellFormed)
            throw InputError(titled(m_tool, " hook entries must contain an array of handlers."));
    }
    return contents;
}

bool AgentHookInstallation::owns(const JSON& handler) const {
    const JSON* type = member(handler, "type");
    const JSON* command = member(handler, "command");
    // Ours means a "command" handler with our prefix and this tool's suffix; the path between is
    // not compared, so a handler for another executable still counts and is stripped.
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != "command" || !command ||
        !command->is_string())
        return false;
    const auto& text = command->get_ref<const std::string&>();
    return text.starts_with(commandPrefix) && text.ends_with(commandSuffix(m_tool));
}

AgentHookInstallation::Health AgentHookInstallation::health() const {
    const Contents contents = read();
    const JSON* hooks = member(contents.object, "hooks");
    if (!hooks)
        return Health::missing;

    // A path that cannot be put in a command makes no handler exact; installing says why.
    std::optional<std::string> command;
    try {
        command = hookCommand();
    } catch (const InputError&) {
    }
    const auto events = AgentHookInput::events(m_tool);
    std::size_t ours = 0;
    std::size_t exact = 0;
    // Events holding a handler with the current command text, ours or not; every event of the tool
    // must appear here.
    std::set<std::string> registered;
    for (const auto& [event, entries] : hooks->items()) {
        const bool listed = std::find(events.begin(), events.end(), event) != events.end();
        for (const auto& entry : entries) {
            const JSON* matcher = member(entry, "matcher");
            // A missing matcher or "*" matches every tool use; any other matcher makes the handler
            // inexact.
            const bool anyMatch = !matcher || (matcher->is_string() && matcher->get_ref<const std::string&>() == "*");
            for (const auto& handler : entry.at("hooks")) {
                const JSON* text = member(handler, "command");
                const bool current = command && text && text->is_string() && text->get_ref<const std::string&>() == *command;
                if (current)
                    registered.insert(event);
                if (!owns(handler))
                    continue;
                ++ours;
                const JSON* timeout = member(handler, "timeout");
                // Exact needs a listed event, the current command, no async, a match-all matcher
                // and the tool's time-out as a number, compared as double so 10.0 counts as 10.
                if (listed && current && !isTrue(member(handler, "async")) && anyMatch && timeout &&
                    timeout->is_number() && timeout->get<double>() == AgentHookInstallation::timeout(m_tool, event))
                    ++exact;
            }
        }
    }
    if (ours == 0)
        return Health::missing;
    const bool complete = std::all_of(events.begin(), events.end(),
                                      [&](const std::string& event) { return registered.count(event) > 0; });
    // Example for Codex: five exact handlers, one per event, is installed; a sixth duplicate makes
    // ours 6 against 5 events, so drifted.
    const bool installed = ours == events.size() && exact == ours && complete &&
                           !disablesAllHooks(m_tool, contents.object);
    return installed ? Health::installed : Health::drifted;
}

void AgentHookInstallation::install() const {
    if (health() == Health::installed)
        return;
    change(true);
}

void AgentHookInstallation::remove() const {
    change(false);
}

void AgentHookInstallation::change(bool install) const {
    const Contents contents = read();
    // Refused before anything is written: with the switch on, health reports drifted whatever is
    // installed, so installing could never reach installed.
    if (install && disablesAllHooks(m_tool, contents.object))
        throw InputError(hooksDisabled);
    // Built before stripping, so an unusable path throws with the file untouched; removing needs
    // no command.
    const std::string command = install ? hookCommand() : std::string();

    // Strip ours: an entry that lost nothing stays as it was, one that lost some keeps its other
    // keys and handlers, one left empty goes, and so does an event left without entries.
    JSON hooks = JSON::object();
    if (const JSON* read = member(contents.object, "hooks")) {
        for (const auto& [event, entries] : read->items()) {
            JSON kept = JSON::array();
            for (const auto& entry : entries) {
                JSON remaining = JSON::array();
                for (const auto& handler : entry.at("hooks"))
                    if (!owns(handler))
                        remaining.push_back(handler);
                // Same size means none of the handlers was ours, so the entry is kept exactly as
                // read.
                if (remaining.size() == entry.at("hooks").size()) {
                    kept.push_back(entry);
                } else if (!remaining.empty()) {
                    JSON changed = entry;
                    changed["hooks"] = std::move(remaining);
                    kept.push_back(std::move(changed));
                }
            }
            if (!kept.empty())
                hooks[event] = std::move(kept);
        }
    }
    if (install) {
        // Ours go after the event's other entries, each with no matcher, which health counts as
        // matching every tool use.
        for (const auto& event : AgentHookInput::events(m_tool)) {
            JSON handler = {{"type", "command"}, {"command", command}, {"timeout", timeout(m_tool, event)}};
            JSON entry = {{"hooks", JSON::array({std::move(handler)})}};
            if (!hooks.contains(event))
                hooks[event] = JSON::array();
            hooks[event].push_back(std::move(entry));
        }
    }
    JSON updated = contents.object;
    // A file that held only our hooks loses the "hooks" key.
    if (hooks.empty())
        updated.erase("hooks");
    else
        updated["hooks"] = std::move(hooks);
    // Meaning decides, not bytes: a result that differs only in formatting or member order leaves
    // the file untouched and makes no backup.
    if (sameJSON(updated, contents.object))
        return;

    // Makes the folders for a settings file that does not exist yet; only an existing file is
    // backed up.
    createDirectoryChain(m_settingsURL.parent_path());
    if (contents.bytes)
        AgentFileEditing::backup(m_settingsURL.parent_path(), backupPrefix, *contents.bytes);
    // Sorted keys and pretty layout: any rewrite reformats the whole file, other settings
    // included.
    const std::string text = writeJSON(updated, {.sortKeys = true, .escapeSlashes = true, .pretty = true});
    AgentFileEditing::replace(m_settingsURL, text, contents.bytes, m_tool, m_beforeReplace);
}

} // namespace oculant
