/*
 * Keeps the live holds and derives the desired wake state from them. It ends holds on expiry, on
 * low battery or low power mode, on stops and on user switches. Every mutator first calls touch()
 * to take a fresh revision from a counter shared by the whole process, and most then call tick()
 * to drop expired holds before acting. Each hold that begins, ends or is extended is queued as a
 * history event for takeHistoryEvents. Holds set aside at a user switch wait in
 * m_userReturnRestoration until resumeAfterUserReturn puts them back.
 */
#include "OculantCore/Holds/WakeEngine.h"

#include "OculantCore/Triggers/TriggerText.h"
#include "OculantPlatform/Foundation/Graphemes.h"

#include <algorithm>
#include <atomic>

namespace oculant {

namespace {

// An expiry `seconds` after `from`, no later than the latest date the holds file may keep: a
// hold extended again and again must still read back at the next start.
Date expiryAfter(Date from, double seconds) { return std::min(from.adding(seconds), latestStoredDate); }

// The last revision given to any engine.
std::atomic<std::uint64_t> lastRevision{0};

} // namespace

// From a saved snapshot, only holds with an expiry still in the future survive. Untimed holds and
// lease, runner and trigger holds are dropped, and while automation is paused only manual holds
// are kept. updatePower then ends any that the current power state forbids.
WakeEngine::WakeEngine(const EngineSnapshot& snapshot, Date now, PowerState power, std::optional<int> batteryFloor,
                       bool batteryFloorIgnoresAC)
    : m_automationPaused(snapshot.automationPaused), m_power(power), m_batteryFloor(batteryFloor),
      m_batteryFloorIgnoresAC(batteryFloorIgnoresAC) {
    touch();
    for (const auto& saved : snapshot.holds) {
        if (!saved.expiry || !(*saved.expiry > now))
            continue;
        if (saved.source == HoldSource::lease || saved.source == HoldSource::runner ||
            saved.source == HoldSource::trigger)
            continue;
        if (snapshot.automationPaused && saved.source != HoldSource::manual)
            continue;
        Hold hold = saved;
        // Closed-lid requests are never carried over from the saved snapshot.
        hold.closedLid.reset();
        m_holds.push_back(hold);
        queue(HoldHistoryEvent(hold, now));
    }
    updatePower(power, now);
}

// Bites only when both a floor and a battery percent are known, and on AC only when the floor does
// not ignore AC. With a floor of 20, a battery at 19 bites and one at 20 does not.
bool WakeEngine::batteryFloorBites() const {
    if (!m_batteryFloor || !m_power.batteryPercent)
        return false;
    const bool floorApplies = m_power.onBattery || !m_batteryFloorIgnoresAC;
    return floorApplies && *m_power.batteryPercent < *m_batteryFloor;
}

bool WakeEngine::lowPowerModeForbids(const Hold& hold) const { return m_power.lowPowerMode && !hold.lowPowerOverride; }

const Hold* WakeEngine::liveHold(const UUID& id) const {
    // Linear search. The pointer returned goes stale once m_holds changes.
    auto it = std::find_if(m_holds.begin(), m_holds.end(), [&](const Hold& h) { return h.id == id; });
    return it == m_holds.end() ? nullptr : &*it;
}

Hold* WakeEngine::liveHold(const UUID& id) {
    return const_cast<Hold*>(static_cast<const WakeEngine*>(this)->liveHold(id));
}

// Revisions, queued history events and ended ids are left out of the comparison.
bool WakeEngine::sameState(const WakeEngine& other) const {
    return m_holds == other.m_holds && m_automationPaused == other.m_automationPaused &&
           m_userReturnRestoration == other.m_userReturnRestoration && m_attention == other.m_attention &&
           m_power == other.m_power && m_batteryFloor == other.m_batteryFloor &&
           m_batteryFloorIgnoresAC == other.m_batteryFloorIgnoresAC;
}

void WakeEngine::touch() {
    // fetch_add returns the old value, so adding one yields a revision no engine in the process
    // was given before.
    m_revision = lastRevision.fetch_add(1, std::memory_order_relaxed) + 1;
}

void WakeEngine::queue(HoldHistoryEvent event) {
    // Only ending events record the hold's id. Both queues drop their oldest entries once they
    // pass their limits.
    if (event.endReason) {
        m_endedIDs.push_back(event.hold.id);
        while (m_endedIDs.size() > endedIDLimit)
            m_endedIDs.pop_front();
    }
    m_historyEvents.push_back(std::move(event));
    while (m_historyEvents.size() > eventQueueLimit)
        m_historyEvents.pop_front();
}

Hold WakeEngine::start(const HoldRequest& request, Date now) {
    touch();
    tick(now);
    // A start asked again with the id of the hold it made renews that hold; one whose hold has
    // ended since is not carried out a second time.
    if (request.id) {
        if (const Hold* held = liveHold(*request.id)) {
            // Renewing needs the same source and a duration. Otherwise the repeat is refused.
            if (held->source != request.source || !request.duration)
                throw WakeError(WakeError::Code::notRenewable);
            renew(*request.id, *request.duration, now);
            return *liveHold(*request.id);
        }
        // releasableHold is checked as well, so an id captured for a user's return cannot be
        // started anew.
        if (std::find(m_endedIDs.begin(), m_endedIDs.end(), *request.id) != m_endedIDs.end() ||
            releasableHold(*request.id))
            throw WakeError(WakeError::Code::holdNotFound); // ended, or kept to come back after a user switch
    }
    if (m_automationPaused && request.source != HoldSource::manual)
        throw WakeError(WakeError::Code::automationPaused);
    // A source that is renewable must come with a duration.
    if (!request.duration && isRenewable(request.source))
        throw WakeError(WakeError::Code::invalidDuration);
    if (request.duration && !isValidHoldDuration(*request.duration))
        throw WakeError(WakeError::Code::invalidDuration);
    if (batteryFloorBites() && !request.batteryOverride)
        throw WakeError(WakeError::Code::lowBattery);
    if (m_power.lowPowerMode && !request.lowPowerOverride)
        throw WakeError(WakeError::Code::lowPowerMode);
    // A label is cut where a character ends; one whose first character alone is past the byte
    // bound would be stored empty, as if none had been given.
    std::string label = graphemePrefix(request.label, maximumLabelLength);
    // For example, a single character whose bytes exceed maximumLabelLength yields an empty
    // prefix, so the start is refused rather than stored with no label.
    if (label.empty() && !request.label.empty())
        throw WakeError(WakeError::Code::labelTooLong);

    Hold hold;
    // A requested id that was never used becomes the new hold's id.
    hold.id = request.id ? *request.id : UUID::random();
    hold.source = request.source;
    hold.label = std::move(label);
    hold.createdAt = now;
    if (request.duration)
        hold.expiry = expiryAfter(now, *request.duration);
    hold.displayAwake = request.displayAwake;
    hold.lowPowerOverride = request.lowPowerOverride;
    // False requests are stored as absent, matching how appendHold leaves them out.
    if (request.batteryOverride)
        hold.batteryOverride = true;
    if (request.closedLid)
        hold.closedLid = true;

    m_holds.push_back(hold);
    queue(HoldHistoryEvent(hold, now));
    m_attention.reset();
    return hold;
}

void WakeEngine::stop(UUID id, HoldEndReason reason, Date now) {
    touch();
    // The id is also removed from the captured holds, even when no live hold has it.
    if (m_userReturnRestoration) {
        auto& captured = m_userReturnRestoration->holds;
        captured.erase(std::remove_if(captured.begin(), captured.end(), [&](const Hold& h) { return h.id == id; }),
                       captured.end());
    }
    const Hold* hold = liveHold(id);
    if (!hold)
        return;
    // The event is queued before the erase because `hold` points into m_holds.
    queue(HoldHistoryEvent(*hold, now, reason));
    m_holds.erase(std::remove_if(m_holds.begin(), m_holds.end(), [&](const Hold& h) { return h.id == id; }),
                  m_holds.end());
}

void WakeEngine::stopAll(HoldEndReason reason, Date now) {
    // quit() ends the holds and drops the restoration. stopAll additionally pauses automation.
    quit(reason, now);
    m_automationPaused = true;
    m_attention.reset();
}

void WakeEngine::quit(HoldEndReason reason, Date now) {
    touch();
    for (const auto& hold : m_holds)
        queue(HoldHistoryEvent(hold, now, reason));
    m_holds.clear();
    m_userReturnRestoration.reset();
}

void WakeEngine::tick(Date now) {
    // Most ticks end nothing: the list is then left as it is.
    if (std::none_of(m_holds.begin(), m_holds.end(),
                     [now](const Hold& hold) { return hold.expiry && *hold.expiry <= now; }))
        return;
    touch();
    std::vector<Hold> kept;
    kept.reserve(m_holds.size());
    for (auto& hold : m_holds) {
        // An expired hold's end event carries its expiry, not `now`. An expiry equal to `now`
        // counts as ended.
        if (hold.expiry && *hold.expiry <= now)
            queue(HoldHistoryEvent(hold, *hold.expiry, HoldEndReason::expired));
        else
            kept.push_back(std::move(hold));
    }
    m_holds = std::move(kept);
}

void WakeEngine::updatePower(const PowerState& power, Date now) {
    touch();
    m_power = power;
    tick(now);
    const bool bites = batteryFloorBites();
    std::vector<Hold> kept;
    bool removed = false;
    for (auto& hold : m_holds) {
        // The battery floor is checked first, so a hold that fails both tests ends with
        // lowBattery.
        if (bites && !hold.ignoresBatteryFloor()) {
            queue(HoldHistoryEvent(hold, now, HoldEndReason::lowBattery));
            removed = true;
        } else if (lowPowerModeForbids(hold)) {
            queue(HoldHistoryEvent(hold, now, HoldEndReason::lowPowerMode));
            removed = true;
        } else {
            kept.push_back(std::move(hold));
        }
    }
    m_holds = std::move(kept);
    if (removed) {
        // A percent of 15 gives "Stopped: battery 15%.". The percent is known here because
        // batteryFloorBites needs it.
        if (bites)
            m_attention = "Stopped: battery " + std::to_string(*m_power.batteryPercent) + "%.";
        else
            m_attention = std::string(WakeError::description(WakeError::Code::lowPowerMode));
    }
}

void WakeEngine::renew(UUID id, double duration, Date now) {
    touch();
    tick(now);
    // Renewal is refused while paused, even for manual holds. The order of the checks below
    // decides which error is thrown.
    if (m_automationPaused)
        throw WakeError(WakeError::Code::automationPaused);
    if (!isValidHoldDuration(duration))
        throw WakeError(WakeError::Code::invalidDuration);
    Hold* hold = liveHold(id);
    if (!hold)
        throw WakeError(WakeError::Code::holdNotFound);
    if (!isRenewable(hold->source))
        throw WakeError(WakeError::Code::notRenewable);
    if (batteryFloorBites() && !hold->ignoresBatteryFloor())
        throw WakeError(WakeError::Code::lowBattery);
    if (lowPowerModeForbids(*hold))
        throw WakeError(WakeError::Code::lowPowerMode);
    // The new expiry counts from now, not from the old expiry.
    hold->expiry = expiryAfter(now, duration);
}

void WakeEngine::extend(UUID id, double by, Date now) {
    touch();
    tick(now);
    if (!isValidHoldDuration(by))
        throw WakeError(WakeError::Code::invalidDuration);
    Hold* hold = liveHold(id);
    if (!hold)
        throw WakeError(WakeError::Code::holdNotFound);
    if (!hold->expiry)
        throw WakeError(WakeError::Code::notTimed);
    // Counts from the existing expiry: an expiry 60 seconds off, extended by 300, lands 360
    // seconds off, capped at latestStoredDate. Unlike renew, this does not check pausing, the
    // battery or low power mode.
    hold->expiry = expiryAfter(*hold->expiry, by);
    queue(HoldHistoryEvent(*hold, now, std::nullopt, HoldEventKind::extended));
}

void WakeEngine::setDisplayAwake(UUID id, bool enabled) {
    touch();
    // An unknown id changes nothing but the revision.
    if (Hold* hold = liveHold(id))
        hold->displayAwake = enabled;
}

void WakeEngine::setClosedLid(UUID id, bool enabled) {
    touch();
    if (Hold* hold = liveHold(id)) {
        if (enabled)
            hold->closedLid = true;
        else
            hold->closedLid.reset();
    }
}

void WakeEngine::clearClosedLidRequests() {
    touch();
    for (auto& hold : m_holds)
        hold.closedLid.reset();
}

bool WakeEngine::releasableHold(const UUID& id) const {
    if (liveHold(id))
        return true;
    if (!m_userReturnRestoration)
        return false;
    const auto& captured = m_userReturnRestoration->holds;
    return std::any_of(captured.begin(), captured.end(), [&](const Hold& h) { return h.id == id; });
}

std::vector<Hold> WakeEngine::releasableHolds(const std::string& label) const {
    std::vector<Hold> result;
    std::set<UUID> seen;
    // Manual holds are never listed. The `seen` set makes a hold that is both live and captured
    // appear once, as its live copy.
    auto consider = [&](const Hold& hold) {
        // Labels are equal as text: exact and case-sensitive, but "é" matches "e" + U+0301.
        if (textEquals(hold.label, label) && hold.source != HoldSource::manual && seen.insert(hold.id).second)
            result.push_back(hold);
    };
    for (const auto& hold : m_holds)
        consider(hold);
    if (m_userReturnRestoration)
        for (const auto& hold : m_userReturnRestoration->holds)
            consider(hold);
    return result;
}

std::vector<HoldHistoryEvent> WakeEngine::takeHistoryEvents() {
    std::vector<HoldHistoryEvent> events(std::make_move_iterator(m_historyEvents.begin()),
                                         std::make_move_iterator(m_historyEvents.end()));
    m_historyEvents.clear();
    return events;
}

void WakeEngine::suspendForUserSwitch(bool capture, const std::set<UUID>& excluding, Date now) {
    touch();
    std::optional<UserReturnRestoration> next;
    if (capture) {
        std::vector<Hold> candidates;
        for (const auto& hold : m_holds)
            if (hold.source != HoldSource::trigger && !excluding.contains(hold.id))
                candidates.push_back(hold);
        // New candidates join the existing restoration by id, keeping its copies and its
        // wasPaused.
        if (m_userReturnRestoration) {
            next = m_userReturnRestoration;
            for (const auto& candidate : candidates) {
                const bool present = std::any_of(next->holds.begin(), next->holds.end(),
                                                 [&](const Hold& h) { return h.id == candidate.id; });
                if (!present)
                    next->holds.push_back(candidate);
            }
        } else if (!candidates.empty()) {
            next = UserReturnRestoration{candidates, m_automationPaused};
        }
    }
    // stopAll clears m_userReturnRestoration, so the next one is built first and assigned
    // afterward. With capture false, the restoration is discarded.
    stopAll(HoldEndReason::userSwitch, now);
    m_userReturnRestoration = std::move(next);
}

std::optional<UserReturnRestoration> WakeEngine::resumeAfterUserReturn(Date now) {
    touch();
    if (!m_userReturnRestoration)
        return std::nullopt;
    UserReturnRestoration restoration = std::move(*m_userReturnRestoration);
    m_userReturnRestoration.reset();
    // Automation resumes only if it was not paused when the first hold was captured.
    if (!restoration.wasPaused) {
        m_automationPaused = false;
        m_attention.reset();
    }
    restore(restoration.holds, now);
    return restoration;
}

void WakeEngine::resumeAutomation() {
    touch();
    m_automationPaused = false;
    m_attention.reset();
    m_userReturnRestoration.reset();
}

void WakeEngine::discardUserReturnRestoration() {
    touch();
    m_userReturnRestoration.reset();
}

void WakeEngine::restore(const std::vector<Hold>& holds, Date now) {
    touch();
    tick(now);
    std::vector<Hold> noted;
    // Only the AppleScript holds live before restoring can cover a given one. Holds appended below
    // never cover later ones.
    for (const auto& hold : m_holds)
        if (hold.source == HoldSource::appleScript)
            noted.push_back(hold);

    auto covers = [](const Hold& live, const Hold& candidate) {
        if (!textEquals(live.label, candidate.label))
            return false;
        // An untimed live hold covers any expiry, but a timed one never covers an untimed
        // candidate. Each flag the candidate needs must also be set on the live hold.
        const bool expiryCovers =
            !live.expiry || (candidate.expiry && *live.expiry >= *candidate.expiry);
        return expiryCovers && (live.displayAwake || !candidate.displayAwake) &&
               (live.lowPowerOverride || !candidate.lowPowerOverride) &&
               (live.ignoresBatteryFloor() || !candidate.ignoresBatteryFloor());
    };

    bool appended = false;
    for (const auto& given : holds) {
        if (given.source == HoldSource::trigger)
            continue;
        if (given.expiry && !(*given.expiry > now))
            continue;
        if (liveHold(given.id))
            continue;
        if (given.source == HoldSource::appleScript &&
            std::any_of(noted.begin(), noted.end(), [&](const Hold& live) { return covers(live, given); }))
            continue;
        Hold hold = given;
        hold.closedLid.reset();
        m_holds.push_back(hold);
        queue(HoldHistoryEvent(hold, now));
        appended = true;
    }
    if (appended)
        m_attention.reset();
    // Ends any restored hold that the current battery or low power mode forbids.
    updatePower(m_power, now);
}

DesiredState WakeEngine::desiredState() const {
    DesiredState state;
    // The system stays awake while any hold lives. Each of the other flags is set if any one hold
    // asks for it.
    state.systemAwake = !m_holds.empty();
    state.displayAwake = std::any_of(m_holds.begin(), m_holds.end(), [](const Hold& h) { return h.displayAwake; });
    state.closedLid = std::any_of(m_holds.begin(), m_holds.end(), [](const Hold& h) { return h.wantsClosedLid(); });
    return state;
}

} // namespace oculant
