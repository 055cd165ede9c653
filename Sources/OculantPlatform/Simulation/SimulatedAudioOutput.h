#pragma once

#include "OculantPlatform/Foundation/JSON.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oculant {

// The simulated Mac's audio devices: facts/audio-output.json.
//   {"devices": [{"uid": String, "name": String or null, "output": Bool}, ...],
//    "default": uid or null, "restarts": 0...}
// A device's name may be null (it has none) and its uid empty, as odd hardware reports them;
// "output" false is an input-only device. "default" names the default output device by uid (one
// the list does not hold counts as none); "restarts" counts restarts of the audio service. Linux
// has no source: without the file there is no audio hardware to observe.
struct SimulatedAudioOutput {
    static constexpr std::string_view group = "audio-output";

    struct Device {
        std::string uid;
        std::optional<std::string> name;
        bool output = true;
        friend bool operator==(const Device&, const Device&) = default;
    };
    std::vector<Device> devices;
    std::optional<std::string> defaultUID;
    std::int64_t restarts = 0;

    JSON toJSON() const;
    static SimulatedAudioOutput fromJSON(const JSON& value); // strict; throws JSONDecodeError

    // The fact, absent without a simulated Mac, without the file or when it does not decode.
    static std::optional<SimulatedAudioOutput> read(const SimulatedRoot& root);

    friend bool operator==(const SimulatedAudioOutput&, const SimulatedAudioOutput&) = default;
};

} // namespace oculant
