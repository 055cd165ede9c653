#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

// The user's facts that the process environment names: the home and base folders, the time
// zone, the locale and the command search path. Each program's `main` reads them once
// (`from(std::getenv)`) and hands the record down; code below a `main` never reads the process
// environment, so a test passes the values it wants. An unset variable is absent; an empty one
// is kept as it is, since each reader has its own rule for it.
struct UserEnvironment {
    std::optional<std::string> home = std::nullopt;             // HOME
    std::optional<std::string> dataHome = std::nullopt;         // XDG_DATA_HOME
    std::optional<std::string> configHome = std::nullopt;       // XDG_CONFIG_HOME
    std::optional<std::string> runtimeDirectory = std::nullopt; // XDG_RUNTIME_DIR
    std::optional<std::string> timeZone = std::nullopt;         // TZ
    std::optional<std::string> allLocale = std::nullopt;        // LC_ALL
    std::optional<std::string> timeLocale = std::nullopt;       // LC_TIME
    std::optional<std::string> collationLocale = std::nullopt;  // LC_COLLATE
    std::optional<std::string> language = std::nullopt;         // LANG
    std::optional<std::string> path = std::nullopt;             // PATH

    // Reads one environment variable; null when it is not set.
    using Lookup = std::function<const char*(const char* name)>;

    // The record of the variables `lookup` gives.
    static UserEnvironment from(const Lookup& lookup);

    // The value of the variable `name` as the record holds it; null when it is unset or not one
    // of the record's. Valid while the record is unchanged.
    const char* variable(std::string_view name) const;

    friend bool operator==(const UserEnvironment&, const UserEnvironment&) = default;
};

} // namespace oculant
