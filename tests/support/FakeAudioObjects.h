#pragma once

#include "OculantPlatform/Audio/AudioObjectSource.h"
#include "OculantPlatform/Foundation/Executor.h"

#include <algorithm>
#include <map>

namespace oculant::test {

// Audio hardware as a test sets it: devices and the default output, registrations that can be
// made to fail, and listener blocks a test fires, including ones already removed (stale).
class FakeAudioObjects final : public AudioObjectSource {
  public:
    struct Device {
        std::optional<std::string> uid;
        std::optional<std::string> name;
        std::optional<std::uint32_t> outputStreams = 1; // absent: the stream list can't be read
    };
    // Keyed by device id; absent: the device list can't be read.
    std::optional<std::map<AudioObjectID, Device>> deviceList = std::map<AudioObjectID, Device>{};
    std::optional<AudioObjectID> defaultDevice = 0;

    // The registration with this index (counted from 0 over the fake's life) fails.
    std::optional<int> failingRegistration;
    int registrations = 0, removals = 0;

    struct Listener {
        std::uint32_t selector;
        Executor* queue;
        AudioListenerBlock block;
    };
    std::vector<Listener> live, removed;

    std::int32_t addListener(std::uint32_t selector, Executor& queue, AudioListenerBlock block) override {
        if (registrations++ == failingRegistration)
            return badObjectStatus;
        live.push_back({selector, &queue, std::move(block)});
        return 0;
    }
    std::int32_t removeListener(std::uint32_t selector, Executor& queue, const AudioListenerBlock& block) override {
        ++removals;
        const auto found = std::find_if(live.begin(), live.end(), [&](const Listener& listener) {
            return listener.selector == selector && listener.queue == &queue && listener.block == block;
        });
        if (found == live.end())
            return badObjectStatus;
        removed.push_back(*found);
        live.erase(found);
        return 0;
    }

    // Posts every live listener of `selector` through its queue, as the hardware would.
    void fire(std::uint32_t selector) { post(live, selector); }
    // Posts the blocks of `selector` that were removed, as a delivery already under way would.
    void fireRemoved(std::uint32_t selector) { post(removed, selector); }
    std::vector<std::uint32_t> liveSelectors() const {
        std::vector<std::uint32_t> selectors;
        for (const auto& listener : live)
            selectors.push_back(listener.selector);
        return selectors;
    }

    std::optional<AudioObjectID> defaultOutputDevice() override { return defaultDevice; }
    std::optional<std::vector<AudioObjectID>> devices() override {
        if (!deviceList)
            return std::nullopt;
        std::vector<AudioObjectID> ids;
        for (const auto& [id, device] : *deviceList)
            ids.push_back(id);
        return ids;
    }
    std::optional<std::uint32_t> outputStreamCount(AudioObjectID id) override {
        const Device* device = find(id);
        return device ? device->outputStreams : std::nullopt;
    }
    std::optional<std::string> string(AudioObjectID id, std::uint32_t selector) override {
        const Device* device = find(id);
        if (!device)
            return std::nullopt;
        return selector == AudioProperty::deviceUID ? device->uid : device->name;
    }

  private:
    const Device* find(AudioObjectID id) const {
        if (!deviceList)
            return nullptr;
        const auto found = deviceList->find(id);
        return found == deviceList->end() ? nullptr : &found->second;
    }
    static void post(const std::vector<Listener>& listeners, std::uint32_t selector) {
        for (const auto& listener : listeners)
            if (listener.selector == selector)
                listener.queue->post([block = listener.block, selector] { (*block)({AudioPropertyAddress{selector}}); });
    }
};

} // namespace oculant::test
