#pragma once

#include "OculantPlatform/Foundation/UUID.h"

#include <functional>
#include <memory>

namespace oculant {

// While enabled, holds a subscription to USB attach and detach notices and calls `changed` on
// each, so the trigger monitor refreshes at once. Every enable and disable takes a new
// generation, and a notice of an older generation does nothing.
//
// Main-thread only: the subscription must run its handler on the main thread (the monitor's
// subscribes with its executor as the queue).
class USBDeviceObserver : public std::enable_shared_from_this<USBDeviceObserver> {
  public:
    using Cancellation = std::function<void()>;
    // Subscribes a handler; an empty cancellation means subscribing failed.
    using Subscribe = std::function<Cancellation(std::function<void()> handler)>;

    // A new observer is not subscribed.
    static std::shared_ptr<USBDeviceObserver> create(std::function<void()> changed, Subscribe subscribe);
    ~USBDeviceObserver();
    USBDeviceObserver(const USBDeviceObserver&) = delete;
    USBDeviceObserver& operator=(const USBDeviceObserver&) = delete;

    // True subscribes unless subscribed (a failure leaves it unsubscribed, and a later call
    // tries again); false cancels the subscription.
    void setEnabled(bool enabled);

    bool subscribed() const { return static_cast<bool>(m_cancellation); }
    const UUID& generation() const { return m_generation; }

  private:
    USBDeviceObserver(std::function<void()> changed, Subscribe subscribe);
    void cancel();

    std::function<void()> m_changed;
    Subscribe m_subscribe;
    Cancellation m_cancellation;
    UUID m_generation = UUID::random();
};

} // namespace oculant
