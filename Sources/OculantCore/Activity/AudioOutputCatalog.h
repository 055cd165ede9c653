#pragma once

#include "OculantCore/Activity/NativeAudioOutput.h"

#include <optional>
#include <string>
#include <vector>

namespace oculant {

class AudioObjectSource;
class NameCollator;

// Reads the audio hardware for the trigger monitor (the default output's uid) and for the device
// picker (the devices with output streams). Keeps nothing between calls; main thread.
struct AudioOutputCatalog {
    // The unique identifier of the default output device; absent when it cannot be read or there
    // is no default output.
    static std::optional<std::string> defaultUID(AudioObjectSource& objects);

    // The devices with output streams and a non-empty uid (a device without a name is "Audio
    // output"), ordered by name as a file browser lists names (`order`, the user's locale), then
    // by uid; absent when the device list cannot be read.
    static std::optional<std::vector<NativeAudioOutput>> read(AudioObjectSource& objects, const NameCollator& order);
};

} // namespace oculant
