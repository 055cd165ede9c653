#pragma once

#include "OculantPlatform/Foundation/FourCharCode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oculant {

class Executor;

using AudioObjectID = std::uint32_t;

// The properties of the system audio object and of its devices that the trigger monitor and the
// device picker use.
namespace AudioProperty {
constexpr std::uint32_t defaultOutputDevice = fourCharCode("dOut");
constexpr std::uint32_t devices = fourCharCode("dev#");
constexpr std::uint32_t serviceRestarted = fourCharCode("srst");
constexpr std::uint32_t deviceUID = fourCharCode("uid ");
constexpr std::uint32_t objectName = fourCharCode("lnam");
constexpr std::uint32_t scopeGlobal = fourCharCode("glob");
constexpr std::uint32_t elementMain = 0;
} // namespace AudioProperty

// One changed property, as a listener is told.
struct AudioPropertyAddress {
    std::uint32_t selector = 0;
    std::uint32_t scope = AudioProperty::scopeGlobal;
    std::uint32_t element = AudioProperty::elementMain;
    friend bool operator==(const AudioPropertyAddress&, const AudioPropertyAddress&) = default;
};

// A listener block: it is identified by its pointer, so the block registered is the one removed.
using AudioListenerBlock = std::shared_ptr<const std::function<void(const std::vector<AudioPropertyAddress>&)>>;

// The audio hardware's objects: property listeners on the system object and property reads of
// it and its devices. Statuses are 0 for success.
//
// Real implementation: `SimulatedAudioObjects` (the simulated Mac's audio-output fact). No
// stand-in: Linux has no source, so without the fact the real one fails every registration and
// read. Fake: `FakeAudioObjects` in tests/support/FakeAudioObjects.h.
class AudioObjectSource {
  public:
    // What a registration answers when there is no audio hardware to listen to ('!obj').
    static constexpr std::int32_t badObjectStatus = static_cast<std::int32_t>(fourCharCode("!obj"));

    virtual ~AudioObjectSource() = default;

    // Adds `block` for `selector` of the system object (scope global, element main); the block
    // is run through `queue`'s post with the changed addresses each time the property changes.
    virtual std::int32_t addListener(std::uint32_t selector, Executor& queue, AudioListenerBlock block) = 0;
    // Removes what `addListener` added with the same selector and block.
    virtual std::int32_t removeListener(std::uint32_t selector, Executor& queue, const AudioListenerBlock& block) = 0;

    // The system object's default output device; 0 when there is none, absent when it cannot be read.
    virtual std::optional<AudioObjectID> defaultOutputDevice() = 0;
    // The system object's device list; absent when it cannot be read.
    virtual std::optional<std::vector<AudioObjectID>> devices() = 0;
    // How many output streams a device has; absent when that cannot be read.
    virtual std::optional<std::uint32_t> outputStreamCount(AudioObjectID device) = 0;
    // A string property of a device ('uid ', 'lnam'); absent when the device has none.
    virtual std::optional<std::string> string(AudioObjectID device, std::uint32_t selector) = 0;
};

} // namespace oculant
