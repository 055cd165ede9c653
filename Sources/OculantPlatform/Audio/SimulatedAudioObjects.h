#pragma once

#include "OculantPlatform/Audio/AudioObjectSource.h"
#include "OculantPlatform/Foundation/DescriptorWatcher.h"
#include "OculantPlatform/Simulation/SimulatedAudioOutput.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace oculant {

class SimulatedFactEvents;

// The audio hardware of the simulated Mac (its audio-output fact). Devices are numbered by their
// place in the fact's list. Listeners hear a change of the fact file on the shared watcher thread:
// a new default output fires 'dOut', a changed device list 'dev#', a grown restart count 'srst',
// each through the queue its listener was added with. Without the fact (and so always on Linux
// proper) registration fails with `badObjectStatus` and every read is absent.
class SimulatedAudioObjects final : public AudioObjectSource {
  public:
    // The audio hardware of the simulated Mac in `root`; none without one.
    explicit SimulatedAudioObjects(SimulatedRoot root);
    ~SimulatedAudioObjects() override;
    SimulatedAudioObjects(const SimulatedAudioObjects&) = delete;
    SimulatedAudioObjects& operator=(const SimulatedAudioObjects&) = delete;

    std::int32_t addListener(std::uint32_t selector, Executor& queue, AudioListenerBlock block) override;
    std::int32_t removeListener(std::uint32_t selector, Executor& queue, const AudioListenerBlock& block) override;
    std::optional<AudioObjectID> defaultOutputDevice() override;
    std::optional<std::vector<AudioObjectID>> devices() override;
    std::optional<std::uint32_t> outputStreamCount(AudioObjectID device) override;
    std::optional<std::string> string(AudioObjectID device, std::uint32_t selector) override;

    // The first device's id (the system object is 1).
    static constexpr AudioObjectID firstDevice = 100;

    // The properties whose listeners a change from `before` to `after` fires, in the order
    // 'dOut', 'dev#', 'srst'.
    static std::vector<std::uint32_t> changedProperties(const SimulatedAudioOutput& before,
                                                        const SimulatedAudioOutput& after);

  private:
    struct Listener {
        std::uint32_t selector;
        Executor* queue;
        AudioListenerBlock block;
    };
    void factChanged();

    const SimulatedRoot m_root;
    std::mutex m_mutex;
    std::vector<Listener> m_listeners;
    std::unique_ptr<SimulatedFactEvents> m_events;
    DescriptorWatch m_watch;
    std::optional<SimulatedAudioOutput> m_last;
};

} // namespace oculant
