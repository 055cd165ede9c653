/*
 * Works out the system and session bus addresses from environment variables. `current` adapts the
 * process environment and a stat-based socket check into the lookup and predicate that `from`
 * takes, so `from` can also run on fixed values. With the simulated root only the simulation's two
 * variables are read. Without it the D-Bus variables are read, with a default system socket and a
 * runtime-directory socket as fallbacks. A bus that is absent gets a fixed explanation in the
 * matching Missing field.
 */
#include "OculantPlatform/PowerManagement/BusAddresses.h"

#include <string_view>
#include <sys/stat.h>

namespace oculant {

namespace {

std::optional<std::string> nonEmpty(const std::optional<std::string>& value) {
    // An empty variable counts as unset, so an empty OCULANT_SIM_ROOT or DBUS_SESSION_BUS_ADDRESS
    // falls through exactly as an absent one does.
    return value && !value->empty() ? value : std::nullopt;
}

// A path as a bus address's value: bytes outside the few that may stand as they are escaped.
std::string escapedValue(const std::string& path) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: /run/user/1000/bus passes unchanged; a space (byte 0x20) becomes %20, high
        // nibble first and then low nibble.
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
            escaped += c;
        } else {
            escaped += '%';
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0xF];
        }
    }
    return escaped;
}

} // namespace

BusAddresses BusAddresses::current(const SimulatedRoot& root, const ProcessLookup& environment) {
    return from(
        [&root, &environment](const char* name) -> std::optional<std::string> {
            // The simulated root comes from `root`, not from the environment, so a root passed in
            // code counts even when the variable is not set.
            if (std::string_view(name) == "OCULANT_SIM_ROOT")
                return root ? std::optional<std::string>(root->string()) : std::nullopt;
            const char* value = environment(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        [](const std::string& path) {
            struct stat st {};
            // Only a socket counts: a regular file or a missing path at $XDG_RUNTIME_DIR/bus
            // leaves the session bus absent.
            return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        });
}

BusAddresses BusAddresses::from(const Lookup& lookup, const std::function<bool(const std::string&)>& socketExists) {
    BusAddresses addresses;
    if (nonEmpty(lookup("OCULANT_SIM_ROOT"))) {
        addresses.system = nonEmpty(lookup("OCULANT_SIM_SYSTEM_BUS"));
        addresses.session = nonEmpty(lookup("OCULANT_SIM_SESSION_BUS"));
        addresses.systemMissing = "no bus (simulated Mac without OCULANT_SIM_SYSTEM_BUS)";
        addresses.sessionMissing = "no bus (simulated Mac without OCULANT_SIM_SESSION_BUS)";
        return addresses;
    }
    // The system bus always gets an address on this path, so systemMissing is left empty.
    addresses.system = nonEmpty(lookup("DBUS_SYSTEM_BUS_ADDRESS")).value_or("unix:path=/run/dbus/system_bus_socket");
    addresses.session = nonEmpty(lookup("DBUS_SESSION_BUS_ADDRESS"));
    if (!addresses.session) {
        const auto runtime = nonEmpty(lookup("XDG_RUNTIME_DIR"));
        // A relative runtime directory is ignored, and no socket check is made for it.
        if (runtime && runtime->front() == '/' && socketExists(*runtime + "/bus"))
            addresses.session = "unix:path=" + escapedValue(*runtime + "/bus");
    }
    addresses.sessionMissing = "no bus (no desktop session bus)";
    return addresses;
}

} // namespace oculant
