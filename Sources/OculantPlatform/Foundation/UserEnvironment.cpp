/*
 * Maps each environment variable name to its record field through one table of member pointers, so
 * filling the record and looking a name back up share a single list.
 */
#include "OculantPlatform/Foundation/UserEnvironment.h"

#include <array>
#include <utility>

namespace oculant {

namespace {

using Field = std::optional<std::string> UserEnvironment::*;

// The variables of the record, by name.
constexpr std::array<std::pair<std::string_view, Field>, 10> fields{{
    {"HOME", &UserEnvironment::home},
    {"XDG_DATA_HOME", &UserEnvironment::dataHome},
    {"XDG_CONFIG_HOME", &UserEnvironment::configHome},
    {"XDG_RUNTIME_DIR", &UserEnvironment::runtimeDirectory},
    {"TZ", &UserEnvironment::timeZone},
    {"LC_ALL", &UserEnvironment::allLocale},
    {"LC_TIME", &UserEnvironment::timeLocale},
    {"LC_COLLATE", &UserEnvironment::collationLocale},
    {"LANG", &UserEnvironment::language},
    {"PATH", &UserEnvironment::path},
}};

} // namespace

// Each name is copied into a std::string so that lookup gets a NUL-terminated C string; an unset
// variable leaves its field absent, while an empty one is stored as empty.
UserEnvironment UserEnvironment::from(const Lookup& lookup) {
    UserEnvironment environment;
    for (const auto& [name, field] : fields)
        if (const char* value = lookup(std::string(name).c_str()))
            environment.*field = value;
    return environment;
}

// Matching is exact and case-sensitive; the pointer aims into the field's own string, so assigning
// to that field can invalidate it.
const char* UserEnvironment::variable(std::string_view name) const {
    for (const auto& [known, field] : fields)
        if (known == name)
            return (this->*field) ? (this->*field)->c_str() : nullptr;
    return nullptr;
}

} // namespace oculant
