#pragma once

#include "OculantPlatform/Foundation/UUID.h"

#include <functional>
#include <memory>

namespace oculant {

// A change told coalesced: however many notices arrive before the scheduled work runs,
// `changed` runs once. A new generation drops the work scheduled before it, which then no longer
// counts as pending, so the next notice is scheduled afresh. Main thread only.
class CoalescedNotice {
  public:
    // Runs a piece of work later on the main thread.
    using Schedule = std::function<void(std::function<void()>)>;

    CoalescedNotice(Schedule schedule, std::function<void()> changed);

    // `wanted` is asked when the scheduled work runs: `changed` runs only while it says so.
    void notify(std::function<bool()> wanted);
    void newGeneration();
    const UUID& generation() const { return m_state->generation; }

  private:
    struct State {
        UUID generation = UUID::random();
        bool pending = false;
        std::function<void()> changed;
    };
    Schedule m_schedule;
    std::shared_ptr<State> m_state;
};

} // namespace oculant
