/*
 * Serves audio hardware properties from the simulated Mac's audio-output fact, which is read fresh
 * on every property call. A device's ID is `firstDevice` plus its index in the fact's device list,
 * so IDs shift when the list changes. Listeners share one watch on the fact's group: the first
 * registration opens it and takes a snapshot, and removing the last listener closes it. On each
 * change, `factChanged` compares the new fact with the snapshot and posts one call per changed
 * selector to each matching listener's executor. `m_mutex` guards the listeners, the watch, the
 * events and the snapshot.
 */
#include "OculantPlatform/Audio/SimulatedAudioObjects.h"

#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Simulation/SimulatedFactEvents.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <algorithm>
#include <system_error>

namespace oculant {

namespace {

const SimulatedAudioOutput::Device* device(const SimulatedAudioOutput& fact, AudioObjectID id) {
    // IDs below firstDevice or at or past the list's end have no device; with two devices,
    // firstDevice + 2 gives null.
    if (id < SimulatedAudioObjects::firstDevice || id - SimulatedAudioObjects::firstDevice >= fact.devices.size())
        return nullptr;
    return &fact.devices[id - SimulatedAudioObjects::firstDevice];
}

} // namespace

SimulatedAudioObjects::SimulatedAudioObjects(SimulatedRoot root) : m_root(std::move(root)) {}

// The watch's handler calls factChanged on this object, so the watch is cancelled before the
// members go away.
SimulatedAudioObjects::~SimulatedAudioObjects() { m_watch.cancel(); }

std::vector<std::uint32_t> SimulatedAudioObjects::changedProperties(const SimulatedAudioOutput& before,
                                                                    const SimulatedAudioOutput& after) {
    // Selectors come in a fixed order: default device, device list, restart; the device list
    // compares whole entries, so a renamed device also counts as a change.
    std::vector<std::uint32_t> changed;
    if (before.defaultUID != after.defaultUID)
        changed.push_back(AudioProperty::defaultOutputDevice);
    if (before.devices != after.devices)
        changed.push_back(AudioProperty::devices);
    if (before.restarts != after.restarts)
        changed.push_back(AudioProperty::serviceRestarted);
    return changed;
}

std::int32_t SimulatedAudioObjects::addListener(std::uint32_t selector, Executor& queue, AudioListenerBlock block) {
    const auto& root = m_root;
    // A missing root or null block fails before any locking.
    if (!root || !block)
        return badObjectStatus;
    std::unique_lock lock(m_mutex);
    if (!m_events) {
        // Watch first, then take the state changes are told against, so none falls between.
        auto events =
            std::make_unique<SimulatedFactEvents>(*root, std::vector<std::string_view>{SimulatedAudioOutput::group});
        auto fact = SimulatedAudioOutput::read(m_root);
        if (events->descriptor() < 0 || !fact)
            return badObjectStatus;
        try {
            m_watch = watchDescriptor(events->descriptor(), DescriptorReadiness::readable, [this] { factChanged(); });
        } catch (const std::system_error&) {
            return badObjectStatus;
        }
        m_events = std::move(events);
        m_last = std::move(fact);
    } else if (!SimulatedAudioOutput::read(m_root)) {
        return badObjectStatus;
    }
    // Any selector is accepted, but only the three that changedProperties reports are ever posted;
    // the same block may be added twice and is then stored twice.
    m_listeners.push_back(Listener{selector, &queue, std::move(block)});
    return 0;
}

std::int32_t SimulatedAudioObjects::removeListener(std::uint32_t selector, Executor& queue,
                                                   const AudioListenerBlock& block) {
    DescriptorWatch watch;
    std::unique_ptr<SimulatedFactEvents> events;
    {
        std::lock_guard lock(m_mutex);
        const auto found = std::find_if(m_listeners.begin(), m_listeners.end(), [&](const Listener& listener) {
            // A block matches by pointer identity, together with the selector and the executor's
            // address; only the first match is removed.
            return listener.selector == selector && listener.queue == &queue && listener.block == block;
        });
        if (found == m_listeners.end())
            return badObjectStatus;
        m_listeners.erase(found);
        if (m_listeners.empty()) {
            watch = std::move(m_watch);
            events = std::move(m_events);
            m_last.reset();
        }
    }
    // Outside the lock: the watcher's handler may be waiting for it.
    watch.cancel();
    return 0;
}

void SimulatedAudioObjects::factChanged() {
    std::lock_guard lock(m_mutex);
    // A wake whose drain reports nothing of interest notifies no one.
    if (!m_events || !m_events->drain())
        return;
    auto now = SimulatedAudioOutput::read(m_root);
    // A fact that went away or does not decode reads as no devices at all.
    const SimulatedAudioOutput after = now.value_or(SimulatedAudioOutput{});
    const SimulatedAudioOutput before = m_last.value_or(SimulatedAudioOutput{});
    // The snapshot advances even when no listener wants the selectors that changed.
    m_last = after;
    for (const std::uint32_t selector : changedProperties(before, after))
        for (const auto& listener : m_listeners)
            if (listener.selector == selector)
                listener.queue->post([block = listener.block, selector] { (*block)({AudioPropertyAddress{selector}}); });
}

std::optional<AudioObjectID> SimulatedAudioObjects::defaultOutputDevice() {
    const auto fact = SimulatedAudioOutput::read(m_root);
    if (!fact)
        return std::nullopt;
    // No default UID answers 0, not absent, which is reserved for an unreadable fact.
    if (!fact->defaultUID)
        return 0;
    for (std::size_t i = 0; i < fact->devices.size(); ++i)
        if (fact->devices[i].uid == *fact->defaultUID && fact->devices[i].output)
            return firstDevice + static_cast<AudioObjectID>(i);
    return 0;
}

std::optional<std::vector<AudioObjectID>> SimulatedAudioObjects::devices() {
    const auto fact = SimulatedAudioOutput::read(m_root);
    if (!fact)
        return std::nullopt;
    std::vector<AudioObjectID> ids;
    for (std::size_t i = 0; i < fact->devices.size(); ++i)
        ids.push_back(firstDevice + static_cast<AudioObjectID>(i));
    return ids;
}

std::optional<std::uint32_t> SimulatedAudioObjects::outputStreamCount(AudioObjectID id) {
    const auto fact = SimulatedAudioOutput::read(m_root);
    const auto* found = fact ? device(*fact, id) : nullptr;
    if (!found)
        return std::nullopt;
    // A simulated device has at most one output stream.
    return found->output ? 1u : 0u;
}

std::optional<std::string> SimulatedAudioObjects::string(AudioObjectID id, std::uint32_t selector) {
    const auto fact = SimulatedAudioOutput::read(m_root);
    const auto* found = fact ? device(*fact, id) : nullptr;
    if (!found)
        return std::nullopt;
    if (selector == AudioProperty::deviceUID)
        return found->uid;
    if (selector == AudioProperty::objectName)
        return found->name;
    // Selectors other than 'uid ' and 'lnam' have no value.
    return std::nullopt;
}

} // namespace oculant
