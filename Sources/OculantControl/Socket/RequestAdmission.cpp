/*
 * Turns are bracketed by beginTurn and endTurn. Within a turn, accept bounds each caller's start
 * by the last time the queue was found empty and by a ring of taking instants, while answered
 * feeds the longest handler time that tooLate adds to now.
 */
#include "OculantControl/Socket/RequestAdmission.h"

#include <algorithm>

namespace oculant {

RequestAdmission::RequestAdmission(std::size_t queueLength) : m_taken(queueLength + 1) {}

void RequestAdmission::beginTurn(Instant now) {
    const auto paused = m_lastTurnEnded ? now - *m_lastTurnEnded : Duration::max();
    m_longestBefore = paused < quiet ? m_longest : Duration::zero();
    m_longest = Duration::zero();
    // After a pause, with nothing left queued behind, the queue was empty until just before now.
    if (paused > atOnce && !m_heldBack)
        m_queueEmptied = std::max(m_queueEmptied, now - std::min(paused, lateness));
}

void RequestAdmission::endTurn(Instant now) {
    m_lastTurnEnded = now;
}

void RequestAdmission::queueFoundEmpty(Instant now) {
    m_queueEmptied = std::max(m_queueEmptied, now);
    m_heldBack = false;
}

void RequestAdmission::queueHeldBack() {
    m_heldBack = true;
}

RequestAdmission::Instant RequestAdmission::accept(Instant now) {
    Instant earliest = m_queueEmptied;
    // With queueLength 2 the ring has 3 slots: the fourth accept (count 3) reads slot 0, the first
    // connection taken, as the earliest bound and then overwrites it with now.
    auto& oldest = m_taken[m_takenCount % m_taken.size()];
    if (m_takenCount >= m_taken.size())
        earliest = std::max(earliest, oldest);
    oldest = now;
    ++m_takenCount;
    return earliest;
}

void RequestAdmission::answered(Duration duration) {
    m_longest = std::max(m_longest, duration);
}

bool RequestAdmission::tooLate(Instant now, Instant waitingSince, Duration callerWaits) const {
    return now + std::max(m_longest, m_longestBefore) >= waitingSince + callerWaits;
}

} // namespace oculant
