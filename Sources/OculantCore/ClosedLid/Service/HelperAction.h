// What a closed-lid request asks the service to do.
#pragma once

#include <optional>
#include <string_view>

namespace oculant {

// What a closed-lid request asks for.
enum class HelperAction {
    status,    // report the state, refreshing the readback first
    enable,    // begin a lease under the given policy and turn system sleep off
    heartbeat, // renew the named lease
    disable,   // end the lease and turn system sleep back on
    sleep,     // as disable, then ask the machine to sleep
};

std::string_view rawValue(HelperAction action);
std::optional<HelperAction> helperActionFrom(std::string_view rawValue);

} // namespace oculant
