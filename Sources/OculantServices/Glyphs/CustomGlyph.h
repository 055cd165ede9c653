#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <string>

namespace oculant {

// An imported menu-bar icon: the id also names its file in the glyph store, the name is what
// the user sees (1 to 200 characters).
struct CustomGlyph {
    static constexpr std::size_t maximumNameLength = 200;
    static constexpr std::string_view invalidNameText = "Invalid custom glyph name.";

    UUID id;
    std::string name;

    // {"id": "<UUID>", "name": "..."}.
    JSON toJSON() const;
    // Requires both keys, then a name of 1 to 200 characters ("Invalid custom glyph name."
    // otherwise). Throws JSONDecodeError.
    static CustomGlyph fromJSON(const JSON& value);

    friend bool operator==(const CustomGlyph&, const CustomGlyph&) = default;
};

} // namespace oculant
