#pragma once

#include "OculantPlatform/Foundation/Executor.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace oculant {

class SimulatedFactEvents;
class DescriptorWatch;

// Hears changes of some fact files of the simulated Mac: `changed` runs on the shared
// descriptor-watcher thread, once per burst of changes (SimulatedFactEvents). Destroying the
// watch stops it; once the destructor returns, `changed` is not running and never runs again.
class SimulatedFactWatch {
  public:
    // Nothing when the facts cannot be watched (no inotify, or the watcher refuses it).
    static std::unique_ptr<SimulatedFactWatch> start(const std::filesystem::path& root,
                                                     const std::vector<std::string_view>& groups,
                                                     std::function<void()> changed);
    ~SimulatedFactWatch();
    SimulatedFactWatch(const SimulatedFactWatch&) = delete;
    SimulatedFactWatch& operator=(const SimulatedFactWatch&) = delete;

  private:
    SimulatedFactWatch() = default;

    std::unique_ptr<SimulatedFactEvents> m_events;
    std::unique_ptr<DescriptorWatch> m_watch;
};

// Calls `owner->changed` (when set) on the executor's thread after each burst of changes of the
// fact files in `root`, while the owner lives. Nothing without a simulated Mac.
template <typename Owner>
std::unique_ptr<SimulatedFactWatch>
watchFactChanges(const SimulatedRoot& root, const std::shared_ptr<Owner>& owner,
                 const std::vector<std::string_view>& groups, Executor& executor) {
    if (!root)
        return nullptr;
    std::weak_ptr<Owner> weak = owner;
    return SimulatedFactWatch::start(*root, groups, [weak, queue = &executor] {
        queue->post([weak] {
            if (auto live = weak.lock(); live && live->changed)
                live->changed();
        });
    });
}

} // namespace oculant
