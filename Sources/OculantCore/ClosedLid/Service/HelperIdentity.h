// The identity constants of the closed-lid protocol.
#pragma once

#include <cstdint>
#include <string_view>

namespace oculant {

// The identity constants of the closed-lid protocol.
struct HelperIdentity {
    HelperIdentity() = delete;

    // The application's bundle identifier.
    static constexpr std::string_view appID = "com.tarnquill.oculant";
    // The launchd label of the privileged daemon that earlier releases installed; the closed-lid
    // service now runs inside the application.
    static constexpr std::string_view serviceID = "com.tarnquill.oculant.helper";
    // That daemon's property-list file name.
    static constexpr std::string_view plistName = "com.tarnquill.oculant.helper.plist";
    // The only protocol version; requests of any other version are refused.
    static constexpr std::int64_t protocolVersion = 1;
};

} // namespace oculant
