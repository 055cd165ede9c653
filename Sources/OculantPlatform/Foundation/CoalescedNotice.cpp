/*
 * Schedules `changed` at most once while a notice is pending; the work holds only a weak reference
 * to the state, so it does nothing once the notice is gone.
 */
#include "OculantPlatform/Foundation/CoalescedNotice.h"

namespace oculant {

CoalescedNotice::CoalescedNotice(Schedule schedule, std::function<void()> changed)
    : m_schedule(std::move(schedule)), m_state(std::make_shared<State>()) {
    m_state->changed = std::move(changed);
}

void CoalescedNotice::notify(std::function<bool()> wanted) {
    if (m_state->pending)
        return;
    m_state->pending = true;
    std::weak_ptr<State> weak = m_state;
    m_schedule([weak, generation = m_state->generation, wanted = std::move(wanted)] {
        auto state = weak.lock();
        // When `wanted` says no, `pending` stays set, so later notices are not scheduled until
        // `newGeneration` clears it.
        if (!state || !wanted() || state->generation != generation)
            return;
        state->pending = false;
        state->changed();
    });
}

void CoalescedNotice::newGeneration() {
    m_state->generation = UUID::random();
    m_state->pending = false;
}

} // namespace oculant
