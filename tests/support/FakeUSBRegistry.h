#pragma once

#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/USB/USBDeviceSource.h"

#include <memory>

namespace oculant::test {

// A USB registry as a test sets it: the property maps it lists (absent: the lookup fails),
// subscriptions that can be made to fail, and notices a test sends, including to subscriptions
// already cancelled (stale).
class FakeUSBRegistry final : public USBDeviceSource {
  public:
    std::optional<std::vector<JSON>> entries;
    bool failSubscribing = false;

    struct Subscription {
        Executor* queue;
        std::function<void()> handler;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Subscription>> subscriptions;

    std::optional<std::vector<JSON>> devices() override { return entries; }
    Cancel subscribe(Executor& queue, std::function<void()> handler) override {
        if (failSubscribing)
            return {};
        auto subscription = std::make_shared<Subscription>(Subscription{&queue, std::move(handler)});
        subscriptions.push_back(subscription);
        return [subscription] { subscription->cancelled = true; };
    }

    int liveSubscriptions() const {
        int count = 0;
        for (const auto& subscription : subscriptions)
            count += subscription->cancelled ? 0 : 1;
        return count;
    }
    // Posts one notice to every live subscription, as an attach or detach would.
    void notice() { post(false); }
    // Posts one notice to every cancelled subscription, as one already under way would.
    void noticeCancelled() { post(true); }

  private:
    void post(bool cancelled) {
        for (const auto& subscription : subscriptions)
            if (subscription->cancelled == cancelled)
                subscription->queue->post(subscription->handler);
    }
};

} // namespace oculant::test
