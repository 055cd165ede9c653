/*
 * Keeps listener blocks registered on the audio object and passes their firings on to `changed`.
 * `setEnabled(true)` registers one block per selector, each carrying the generation current at
 * that enable; `stop()` takes a new generation and unregisters everything, so blocks still
 * delivered afterwards find another generation and do nothing. The blocks hold the observer only
 * weakly, so one that arrives after the observer is gone does nothing. A firing that reports the
 * service restart re-registers all blocks before `changed` runs.
 */
#include "OculantServices/Triggers/AudioOutputObserver.h"

namespace oculant {

std::shared_ptr<AudioOutputObserver> AudioOutputObserver::create(std::function<void()> changed,
                                                                  Registration registerListener,
                                                                  Registration unregisterListener) {
    // Built with `new` because the constructor is private; the shared owner is what lets
    // `makeBlock` call `weak_from_this`.
    return std::shared_ptr<AudioOutputObserver>(
        new AudioOutputObserver(std::move(changed), std::move(registerListener), std::move(unregisterListener)));
}

AudioOutputObserver::AudioOutputObserver(std::function<void()> changed, Registration registerListener,
                                         Registration unregisterListener)
    : m_changed(std::move(changed)), m_register(std::move(registerListener)),
      m_unregister(std::move(unregisterListener)) {}

AudioOutputObserver::~AudioOutputObserver() { stop(); }

AudioListenerBlock AudioOutputObserver::makeBlock(const UUID& generation) {
    std::weak_ptr<AudioOutputObserver> weak = weak_from_this();
    return std::make_shared<const std::function<void(const std::vector<AudioPropertyAddress>&)>>(
        [weak, generation](const std::vector<AudioPropertyAddress>& addresses) {
            if (auto observer = weak.lock())
                observer->fired(generation, addresses);
        });
}

void AudioOutputObserver::setEnabled(bool enabled) {
    if (!enabled) {
        stop();
        return;
    }
    if (observing())
        return;
    m_generation = UUID::random();
    const UUID generation = m_generation;
    for (const std::uint32_t selector : selectors) {
        AudioListenerBlock block = makeBlock(generation);
        // A non-zero result is a refusal: `stop()` removes the blocks registered so far, so
        // `observing()` stays false and a later enable starts over.
        if (m_register(selector, block) != 0) {
            stop();
            return;
        }
        m_listeners.emplace_back(selector, std::move(block));
    }
}

void AudioOutputObserver::stop() {
    m_generation = UUID::random();
    // The list is moved out before unregistering, so `observing()` is already false while the
    // calls run; `clear()` makes the member certainly empty, since a moved-from vector is only
    // left valid.
    auto listeners = std::move(m_listeners);
    m_listeners.clear();
    for (const auto& [selector, block] : listeners)
        (void)m_unregister(selector, block);
}

void AudioOutputObserver::fired(const UUID& generation, const std::vector<AudioPropertyAddress>& addresses) {
    // A block of an earlier enable, or one that arrives after a stop, is stale.
    if (!observing() || generation != m_generation)
        return;
    for (const auto& address : addresses) {
        if (address.selector == AudioProperty::serviceRestarted) {
            // The audio service restarted: its listeners are gone with it.
            stop();
            // Registers all three selectors again under a new generation; `changed` below still
            // runs once for this firing.
            setEnabled(true);
            break;
        }
    }
    m_changed();
}

} // namespace oculant
