/*
 * Converts a cue's sound to and from a one-key JSON object named after its case. Both directions
 * take the key text from caseNames, so the writer and the reader stay in step. Only the custom
 * case carries an id and a name inside its object.
 */
#include "OculantServices/Feedback/FeedbackSound.h"

#include "OculantPlatform/Foundation/JSONValue.h"

#include <array>
#include <utility>

namespace oculant {

namespace {
// Indexed by the enum's value in both toJSON and fromJSON, so the entries must stay in the order
// of FeedbackSound::Kind.
constexpr std::array<std::pair<FeedbackSound::Kind, std::string_view>, 4> caseNames{{
    {FeedbackSound::Kind::awake, "awake"},
    {FeedbackSound::Kind::rest, "rest"},
    {FeedbackSound::Kind::extended, "extended"},
    {FeedbackSound::Kind::custom, "custom"},
}};
} // namespace

JSON FeedbackSound::toJSON() const {
    JSON inner = JSON::object();
    if (kind == Kind::custom) {
        inner["id"] = id.string();
        inner["name"] = name;
    }
    JSON object = JSON::object();
    object[std::string(caseNames[static_cast<std::size_t>(kind)].second)] = std::move(inner);
    return object;
}

FeedbackSound FeedbackSound::fromJSON(const JSON& value, std::string_view context) {
    json::requireObject(value, context);
    const JSON* inner = nullptr;
    Kind kind = Kind::awake;
    int found = 0;
    // Counts every case name that is present instead of stopping at the first one, so
    // {"awake":{},"rest":{}} gives 2 and is refused below.
    for (const auto& [candidate, name] : caseNames) {
        const auto it = value.find(name);
        if (it == value.end())
            continue;
        ++found;
        kind = candidate;
        inner = &*it;
    }
    if (found != 1)
        throw JSONDecodeError(json::invalidKeyCount);
    const std::string where =
        std::string(context) + "." + std::string(caseNames[static_cast<std::size_t>(kind)].second);
    json::requireObject(*inner, where);
    if (kind != Kind::custom)
        return {kind, {}, {}};
    const UUID id = json::uuid(json::requireKey(*inner, "id"), where + ".id");
    std::string name = json::string(json::requireKey(*inner, "name"), where + ".name");
    return custom(id, std::move(name));
}

} // namespace oculant
