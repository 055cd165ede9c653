#pragma once

#include <string>

namespace oculant {

// One audio output device, for the device picker; identified by `uid`.
struct NativeAudioOutput {
    std::string uid;
    std::string name;

    const std::string& id() const { return uid; }
    friend bool operator==(const NativeAudioOutput&, const NativeAudioOutput&) = default;
};

} // namespace oculant
