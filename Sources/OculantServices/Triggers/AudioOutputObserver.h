#pragma once

#include "OculantPlatform/Audio/AudioObjectSource.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace oculant {

// While enabled, keeps three listeners on the system audio object (default output device 'dOut',
// device list 'dev#', audio service restarted 'srst') and calls `changed` when any of them fires,
// so the trigger monitor refreshes at once when the output changes. A restart of the audio
// service registers the listeners again. Every enable and stop takes a new generation, and a
// listener block of an older generation does nothing.
//
// Main-thread only: the listener blocks must be delivered on the main thread (the monitor's
// registration adds them with its executor as their queue).
class AudioOutputObserver : public std::enable_shared_from_this<AudioOutputObserver> {
  public:
    // Registers or removes one listener block for a selector; 0 is success.
    using Registration = std::function<std::int32_t(std::uint32_t selector, const AudioListenerBlock& block)>;

    // The selectors, in the order they are registered.
    static constexpr std::uint32_t selectors[] = {AudioProperty::defaultOutputDevice, AudioProperty::devices,
                                                  AudioProperty::serviceRestarted};
    static constexpr std::size_t selectorCount = std::size(selectors);

    // A new observer is disabled.
    static std::shared_ptr<AudioOutputObserver> create(std::function<void()> changed, Registration registerListener,
                                                       Registration unregisterListener);
    ~AudioOutputObserver();
    AudioOutputObserver(const AudioOutputObserver&) = delete;
    AudioOutputObserver& operator=(const AudioOutputObserver&) = delete;

    // True starts observing unless it is running; a registration that fails removes those made
    // so far and leaves the observer disabled. False is `stop()`.
    void setEnabled(bool enabled);
    // Removes every listener (failures ignored) under a new generation.
    void stop();

    // Whether all three listeners are registered.
    bool observing() const { return m_listeners.size() == selectorCount; }
    const UUID& generation() const { return m_generation; }

  private:
    AudioOutputObserver(std::function<void()> changed, Registration registerListener, Registration unregisterListener);
    AudioListenerBlock makeBlock(const UUID& generation);
    void fired(const UUID& generation, const std::vector<AudioPropertyAddress>& addresses);

    std::function<void()> m_changed;
    Registration m_register;
    Registration m_unregister;
    UUID m_generation = UUID::random();
    std::vector<std::pair<std::uint32_t, AudioListenerBlock>> m_listeners;
};

} // namespace oculant
