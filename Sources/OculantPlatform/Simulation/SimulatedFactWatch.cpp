/*
 * Ties a SimulatedFactEvents descriptor to the shared descriptor watcher. Each time the descriptor
 * is readable the events are drained, and `changed` runs only when drain reports a watched change.
 * The watch owns both parts, and the callback reaches the events through a raw pointer. That
 * pointer stays valid because the destructor cancels the watch before the events are destroyed.
 */
#include "OculantPlatform/Simulation/SimulatedFactWatch.h"

#include "OculantPlatform/Foundation/DescriptorWatcher.h"
#include "OculantPlatform/Simulation/SimulatedFactEvents.h"

#include <system_error>

namespace oculant {

std::unique_ptr<SimulatedFactWatch> SimulatedFactWatch::start(const std::filesystem::path& root,
                                                              const std::vector<std::string_view>& groups,
                                                              std::function<void()> changed) {
    std::unique_ptr<SimulatedFactWatch> watch(new SimulatedFactWatch);
    watch->m_events = std::make_unique<SimulatedFactEvents>(root, groups);
    // No inotify descriptor means no watch at all.
    if (watch->m_events->descriptor() < 0)
        return nullptr;
    SimulatedFactEvents* events = watch->m_events.get();
    try {
        watch->m_watch = std::make_unique<DescriptorWatch>(
            watchDescriptor(events->descriptor(), DescriptorReadiness::readable,
                            [events, changed = std::move(changed)] {
                                if (events->drain())
                                    changed();
                            }));
    } catch (const std::system_error&) {
        // The watcher refused the descriptor. Returning destroys the events, which closes it.
        return nullptr;
    }
    return watch;
}

SimulatedFactWatch::~SimulatedFactWatch() {
    // The watch ends before the descriptor it reads closes.
    if (m_watch)
        m_watch->cancel();
}

} // namespace oculant
