#pragma once

#include "OculantCore/Holds/DesiredState.h"
#include "OculantCore/Holds/EngineSnapshot.h"
#include "OculantCore/Holds/HoldHistoryEvent.h"
#include "OculantCore/Holds/HoldRequest.h"
#include "OculantCore/Holds/PowerState.h"
#include "OculantCore/Holds/UserReturnRestoration.h"
#include "OculantCore/Holds/WakeError.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace oculant {

// Keeps the live set of holds and decides every change to it. A plain value: no clock, no
// timer, no input or output; every time-dependent operation takes `now` from its caller.
class WakeEngine {
public:
    static constexpr std::size_t eventQueueLimit = 1024;
    // How many ids of ended holds are remembered, so that a start asking again with the id of a
    // hold that ended meanwhile does not bring it back.
    static constexpr std::size_t endedIDLimit = 1024;

    WakeEngine(const EngineSnapshot& snapshot, Date now, PowerState power, std::optional<int> batteryFloor,
               bool batteryFloorIgnoresAC);

    // Throws WakeError. A request carrying an id is idempotent (see HoldRequest::id). Ids are taken by value, so an id read from holds() stays valid while the
    // operation replaces or reorders the holds.
    Hold start(const HoldRequest& request, Date now);
    void stop(UUID id, HoldEndReason reason, Date now);
    void stopAll(HoldEndReason reason, Date now);
    void quit(HoldEndReason reason, Date now);
    void tick(Date now);
    void updatePower(const PowerState& power, Date now);
    // Throws WakeError.
    void renew(UUID id, double duration, Date now);
    // Throws WakeError.
    void extend(UUID id, double by, Date now);

    void setDisplayAwake(UUID id, bool enabled);
    void setClosedLid(UUID id, bool enabled);
    void clearClosedLidRequests();

    bool releasableHold(const UUID& id) const;
    std::vector<Hold> releasableHolds(const std::string& label) const;

    std::vector<HoldHistoryEvent> takeHistoryEvents();

    void suspendForUserSwitch(bool capture, const std::set<UUID>& excluding, Date now);
    std::optional<UserReturnRestoration> resumeAfterUserReturn(Date now);
    void resumeAutomation();
    void discardUserReturnRestoration();
    void restore(const std::vector<Hold>& holds, Date now);

    // Fields.
    const std::vector<Hold>& holds() const { return m_holds; }
    bool automationPaused() const { return m_automationPaused; }
    const std::optional<UserReturnRestoration>& userReturnRestoration() const { return m_userReturnRestoration; }
    const std::optional<std::string>& attention() const { return m_attention; }
    const PowerState& power() const { return m_power; }
    std::optional<int> batteryFloor() const { return m_batteryFloor; }
    void setBatteryFloor(std::optional<int> floor) {
        touch();
        m_batteryFloor = floor;
    }
    bool batteryFloorIgnoresAC() const { return m_batteryFloorIgnoresAC; }
    void setBatteryFloorIgnoresAC(bool ignores) {
        touch();
        m_batteryFloorIgnoresAC = ignores;
    }
    std::size_t queuedEventCount() const { return m_historyEvents.size(); }
    // The hold events not taken yet, oldest first.
    const std::deque<HoldHistoryEvent>& queuedEvents() const { return m_historyEvents; }
    // Changes, to a number no engine of this process had before, whenever an operation may have
    // changed the holds or any other field (the history events aside); a copy keeps its
    // original's until either changes. Equal revisions mean equal fields, so views that follow
    // the clock can tell a tick that changed nothing without reading every hold.
    std::uint64_t revision() const { return m_revision; }
    // Whether every field is the same as `other`'s (the history events and revisions aside):
    // an operation that left them all as they were changed nothing anyone sees.
    bool sameState(const WakeEngine& other) const;

    // Derived values.
    EngineSnapshot snapshot() const { return EngineSnapshot{m_holds, m_automationPaused}; }
    DesiredState desiredState() const;
    bool batteryFloorBites() const;

private:
    void touch();
    void queue(HoldHistoryEvent event);
    bool lowPowerModeForbids(const Hold& hold) const;
    const Hold* liveHold(const UUID& id) const;
    Hold* liveHold(const UUID& id);

    std::vector<Hold> m_holds;
    std::deque<HoldHistoryEvent> m_historyEvents;
    std::deque<UUID> m_endedIDs; // newest last
    bool m_automationPaused = false;
    std::optional<UserReturnRestoration> m_userReturnRestoration;
    std::optional<std::string> m_attention;
    PowerState m_power;
    std::optional<int> m_batteryFloor;
    bool m_batteryFloorIgnoresAC = false;
    std::uint64_t m_revision = 0;
};

} // namespace oculant
