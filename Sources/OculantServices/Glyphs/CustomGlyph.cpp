/*
 * Converts an imported glyph's id and name to and from a two-key JSON object. On reading, it
 * refuses a name that is empty or longer than 200 graphemes.
 */
#include "OculantServices/Glyphs/CustomGlyph.h"

#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/JSONValue.h"

namespace oculant {

JSON CustomGlyph::toJSON() const {
    JSON object = JSON::object();
    object["id"] = id.string();
    object["name"] = name;
    return object;
}

CustomGlyph CustomGlyph::fromJSON(const JSON& value) {
    json::requireObject(value, "custom glyph");
    CustomGlyph glyph;
    glyph.id = json::uuid(json::requireKey(value, "id"), "custom glyph id");
    glyph.name = json::string(json::requireKey(value, "name"), "custom glyph name");
    // The length is counted in graphemes, not in bytes.
    if (glyph.name.empty() || graphemeCount(glyph.name) > maximumNameLength)
        throw JSONDecodeError(std::string(invalidNameText));
    return glyph;
}

} // namespace oculant
