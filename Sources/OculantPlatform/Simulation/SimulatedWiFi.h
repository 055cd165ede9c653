#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// The simulated Mac's Wi-Fi: facts/wifi.json.
//   {"locationServices": Bool,
//    "authorization": 0...4,        the application's location status (0 not determined,
//                                   1 restricted, 2 denied, 3 always, 4 when in use)
//    "request": 0...4 | null,       what the user answers when the application asks while the
//                                   status is 0; null: the question is dismissed
//    "interfaces": [{"name": text, "power": Bool, "ssid": hex | null}] | null}
// "ssid" is the joined network's name as raw bytes in hexadecimal (any bytes, even none); null
// when the interface has joined nothing. "interfaces" null: the Wi-Fi client lists no
// interfaces at all. Linux has no location gate: without the file the application is allowed
// and the names come from the kernel's wireless state.
struct SimulatedWiFi {
    static constexpr std::string_view group = "wifi";
    static constexpr std::int64_t maximumStatus = 4;

    struct Interface {
        std::string name = "en0";
        bool power = true;
        std::optional<std::vector<std::uint8_t>> ssid;
        friend bool operator==(const Interface&, const Interface&) = default;
    };

    // A Mac whose user has not decided yet and would allow always when asked, with one
    // powered Wi-Fi interface that has joined nothing.
    bool locationServices = true;
    std::int64_t authorization = 0;
    std::optional<std::int64_t> request = 3;
    std::optional<std::vector<Interface>> interfaces = std::vector<Interface>{Interface{}};

    JSON toJSON() const;
    static SimulatedWiFi fromJSON(const JSON& value); // strict; throws JSONDecodeError

    // The fact, absent without a root, without the file or when the file does not decode.
    static std::optional<SimulatedWiFi> read(const SimulatedRoot& root);
    // The application asks for location access: while the status is 0, the file's answer (if
    // any) becomes the status, under the fact lock. Nothing without the fact.
    static void answerRequest(const SimulatedRoot& root);

    friend bool operator==(const SimulatedWiFi&, const SimulatedWiFi&) = default;
};

} // namespace oculant
