#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <string>

namespace oculant {

// A cue's sound: one of the three built-in sounds, or an imported one named by the id of its
// file in the imported sound store and the name shown to the user.
struct FeedbackSound {
    enum class Kind { awake, rest, extended, custom };

    Kind kind = Kind::awake;
    UUID id;          // custom only
    std::string name; // custom only

    static FeedbackSound awake() { return {Kind::awake, {}, {}}; }
    static FeedbackSound rest() { return {Kind::rest, {}, {}}; }
    static FeedbackSound extended() { return {Kind::extended, {}, {}}; }
    static FeedbackSound custom(UUID id, std::string name) { return {Kind::custom, id, std::move(name)}; }

    bool isCustom() const { return kind == Kind::custom; }

    // A one-key object named after the case: {"awake":{}} or
    // {"custom":{"id":"<UUID>","name":"..."}}.
    JSON toJSON() const;
    // Exactly one of the four case names must be a key (other keys are ignored), and its value
    // must be an object; a built-in case ignores that object's contents, a custom one requires
    // "id" and "name". Throws JSONDecodeError.
    static FeedbackSound fromJSON(const JSON& value, std::string_view context = "sound");

    // The case, and for an imported sound its id and name.
    friend bool operator==(const FeedbackSound& a, const FeedbackSound& b) {
        if (a.kind != b.kind)
            return false;
        return a.kind != Kind::custom || (a.id == b.id && a.name == b.name);
    }
};

} // namespace oculant
