#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// The simulated Mac's Bluetooth: facts/bluetooth.json.
//   {"authorization": 0...3,        the application's Bluetooth access (0 not determined,
//                                   1 restricted, 2 denied, 3 allowed always)
//    "state": 0...5,                the radio as a central manager reports it (0 unknown,
//                                   1 resetting, 2 unsupported, 3 unauthorized, 4 off, 5 on)
//    "request": 0...3 | null,       what the user answers when the application asks while the
//                                   authorization is 0; null: the question is dismissed
//    "devices": [{"address": text, "name": text | null, "connected": Bool}]}
// The devices are the paired ones, as the system lists them (an address need not be valid).
// Without the file the application is allowed and the radio unsupported: Linux gives no
// notices of Bluetooth connections here.
struct SimulatedBluetooth {
    static constexpr std::string_view group = "bluetooth";
    static constexpr std::int64_t maximumAuthorization = 3;
    static constexpr std::int64_t maximumState = 5;

    struct Device {
        std::string address;
        std::optional<std::string> name;
        bool connected = false;
        friend bool operator==(const Device&, const Device&) = default;
    };

    // A Mac whose user has not decided yet and would allow when asked, with the radio on and
    // nothing paired.
    std::int64_t authorization = 0;
    std::int64_t state = 5;
    std::optional<std::int64_t> request = 3;
    std::vector<Device> devices;

    JSON toJSON() const;
    static SimulatedBluetooth fromJSON(const JSON& value); // strict; throws JSONDecodeError

    // The fact, absent without a root, without the file or when the file does not decode.
    static std::optional<SimulatedBluetooth> read(const SimulatedRoot& root);
    // The application asks for Bluetooth access: while the authorization is 0, the file's
    // answer (if any) becomes the authorization, under the fact lock. Nothing without the fact.
    static void answerRequest(const SimulatedRoot& root);

    friend bool operator==(const SimulatedBluetooth&, const SimulatedBluetooth&) = default;
};

} // namespace oculant
