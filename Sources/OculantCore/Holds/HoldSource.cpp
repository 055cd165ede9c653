/*
 * Maps hold sources to their raw names and back by scanning one table of eight pairs. It also
 * reads a source from a JSON string, throwing on a name it does not know.
 */
#include "OculantCore/Holds/HoldSource.h"

#include <array>
#include <utility>

namespace oculant {

namespace {
constexpr std::array<std::pair<HoldSource, std::string_view>, 8> holdSourceNames{{
    {HoldSource::manual, "manual"},
    {HoldSource::cli, "cli"},
    {HoldSource::lease, "lease"},
    {HoldSource::runner, "runner"},
    {HoldSource::url, "url"},
    {HoldSource::trigger, "trigger"},
    {HoldSource::shortcut, "shortcut"},
    {HoldSource::appleScript, "appleScript"},
}};
} // namespace

std::string_view rawValue(HoldSource source) {
    for (const auto& [value, raw] : holdSourceNames)
        if (value == source)
            return raw;
    // An enumerator missing from the table gives an empty name.
    return {};
}

std::optional<HoldSource> holdSourceFrom(std::string_view raw) {
    for (const auto& [value, text] : holdSourceNames)
        if (text == raw)
            return value;
    return std::nullopt;
}

HoldSource holdSourceFromJSON(const JSON& value) {
    const auto source = holdSourceFrom(json::string(value, "source"));
    if (!source)
        throw JSONDecodeError("Unknown hold source.");
    return *source;
}

} // namespace oculant
