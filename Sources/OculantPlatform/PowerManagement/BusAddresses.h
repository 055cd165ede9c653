#pragma once

#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <functional>
#include <optional>
#include <string>

namespace oculant {

// Where the system's power locks are asked for: the system bus (logind) and the desktop
// session's bus. With the simulated Mac (OCULANT_SIM_ROOT) the real buses are never used: only
// the addresses named by OCULANT_SIM_SYSTEM_BUS and OCULANT_SIM_SESSION_BUS, which tests set
// to private buses of their own.
struct BusAddresses {
    std::optional<std::string> system;
    std::optional<std::string> session;
    // Why a bus is missing ("no bus" with the circumstance).
    std::string systemMissing;
    std::string sessionMissing;

    using Lookup = std::function<std::optional<std::string>(const char* name)>;
    // Reads one variable of the process environment; null when it is not set.
    using ProcessLookup = std::function<const char*(const char* name)>;

    // From the process environment that `environment` reads, for the simulated Mac `root` (none
    // on a real machine), with the sockets as the file system shows them. Programs call it once
    // in their main with `std::getenv` and pass the addresses down.
    static BusAddresses current(const SimulatedRoot& root, const ProcessLookup& environment);
    // From the variables `lookup` gives: with OCULANT_SIM_ROOT, OCULANT_SIM_SYSTEM_BUS and
    // OCULANT_SIM_SESSION_BUS only; else DBUS_SYSTEM_BUS_ADDRESS or the standard system socket,
    // and DBUS_SESSION_BUS_ADDRESS or, when that is unset, $XDG_RUNTIME_DIR/bus if it exists.
    static BusAddresses from(const Lookup& lookup,
                             const std::function<bool(const std::string& path)>& socketExists);
};

} // namespace oculant
