/*
 * Holds at most one USB subscription. Every enable and every `cancel` takes a new random
 * generation, and a handler acts only for the current generation while subscribed, so notices
 * already queued from an earlier subscription are dropped.
 */
#include "OculantServices/Triggers/USBDeviceObserver.h"

namespace oculant {

std::shared_ptr<USBDeviceObserver> USBDeviceObserver::create(std::function<void()> changed, Subscribe subscribe) {
    return std::shared_ptr<USBDeviceObserver>(new USBDeviceObserver(std::move(changed), std::move(subscribe)));
}

USBDeviceObserver::USBDeviceObserver(std::function<void()> changed, Subscribe subscribe)
    : m_changed(std::move(changed)), m_subscribe(std::move(subscribe)) {}

USBDeviceObserver::~USBDeviceObserver() { cancel(); }

void USBDeviceObserver::setEnabled(bool enabled) {
    if (!enabled) {
        cancel();
        return;
    }
    if (subscribed())
        return;
    m_generation = UUID::random();
    std::weak_ptr<USBDeviceObserver> weak = weak_from_this();
    // When subscribing fails, the cancellation is empty. `subscribed()` is then false, the handler
    // ignores anything it hears, and the next enable tries again.
    m_cancellation = m_subscribe([weak, generation = m_generation] {
        auto observer = weak.lock();
        if (observer && observer->subscribed() && observer->m_generation == generation)
            observer->m_changed();
    });
}

void USBDeviceObserver::cancel() {
    m_generation = UUID::random();
    auto cancellation = std::move(m_cancellation);
    m_cancellation = nullptr;
    if (cancellation)
        cancellation();
}

} // namespace oculant
