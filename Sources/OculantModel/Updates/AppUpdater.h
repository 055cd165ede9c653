#pragma once

#include <functional>

namespace oculant {

// What the model is doing, as far as an update cares; only `idle` lets an update install.
enum class UpdateActivity { starting, idle, closedLid, helperChange, recovering };

// The software-update coordinator. This build has no update driver, so nothing ever blocks new
// work and starting it observes nothing.
class AppUpdater {
public:
    virtual ~AppUpdater() = default;

    std::function<void()> onChange;
    std::function<UpdateActivity()> activity = [] { return UpdateActivity::starting; };

    bool blocksNewWork() const { return m_blocksNewWork; }
    virtual void start() {}

protected:
    bool m_blocksNewWork = false;
};

} // namespace oculant
