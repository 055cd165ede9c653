#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace oculant {

// Whether the control socket's server can still answer a request before its caller gives up,
// worked out from instants and durations the server reads off its clock; this class reads no
// clock and touches no socket. A caller waits for the tool's time-out of its request from when
// its connection came, which the server does not see: what it sees is when it last found the
// listener's queue empty, when it took connections out of it, and how long its handler took.
//
// When the caller began to wait, at the earliest: no earlier than the last time the queue was
// found empty; and since the queue keeps connections in order and lets one in only while it
// holds at most `queueLength`, no earlier than the `queueLength` + 1-th connection taken before
// this one (at most `queueLength` were ahead of it when it came, and each was taken after it
// came). A turn that follows the last one at once (the owner's loop came straight back, so
// connections may have come while the last turn ran) keeps the last turn's figures; one that
// comes after a pause starts fresh: the owner's loop comes back as soon as a connection is
// queued, so while the server had left none queued behind, a connection found now came no
// earlier than the loop's lateness before now. How long the handler took says nothing about
// now after a quiet spell; after a shorter pause (the loop busy with other events between two
// turns of one rush) it still does.
class RequestAdmission {
  public:
    using Clock = std::chrono::steady_clock;
    using Instant = Clock::time_point;
    using Duration = Clock::duration;

    // The longest pause between two turns that still counts as the second following at once.
    static constexpr Duration atOnce = std::chrono::milliseconds(50);
    // How late the owner's loop may come back to a connection queued while it waited (the
    // system scheduling other work first, the loop finishing other events).
    static constexpr Duration lateness = std::chrono::milliseconds(250);
    // A pause between turns at least this long is a quiet spell: the handler's durations start
    // fresh.
    static constexpr Duration quiet = std::chrono::seconds(1);

    // `queueLength`: the listener's backlog, the most connections its queue lets in behind.
    explicit RequestAdmission(std::size_t queueLength);

    // A turn of the server begins, and ends.
    void beginTurn(Instant now);
    void endTurn(Instant now);
    // The listener's queue was found empty (nothing to take, or nothing reported). Also when a
    // new listener starts: its queue starts empty.
    void queueFoundEmpty(Instant now);
    // The server stopped taking connections while some may still be queued (every slot taken).
    void queueHeldBack();
    // When the caller of a connection taken now began to wait, at the earliest; then notes the
    // taking. Call once per connection taken out of the queue, in order.
    Instant accept(Instant now);
    // The handler took `duration` for one request.
    void answered(Duration duration);
    // Whether an answer begun now would come at or after the moment the caller gives up, it
    // having begun to wait at `waitingSince` for `callerWaits`: the answer is taken to need as
    // long as the longest request of this turn, or of the last one when this turn followed it
    // at once.
    bool tooLate(Instant now, Instant waitingSince, Duration callerWaits) const;

  private:
    std::optional<Instant> m_lastTurnEnded;
    Instant m_queueEmptied{};
    bool m_heldBack = false;
    // The instants of the last queueLength + 1 connections taken, oldest at `m_takenCount` modulo
    // the size once full.
    std::vector<Instant> m_taken;
    std::size_t m_takenCount = 0;
    Duration m_longest{};
    Duration m_longestBefore{};
};

} // namespace oculant
