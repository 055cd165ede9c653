#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace oculant {

// The slots of a socket server that serves many connections from one loop (the control socket
// and the activation socket): which connections it takes, which one gives way to a newcomer, and
// when its listener is watched. Plain arithmetic over instants its owner reads off a clock; it
// reads no clock and touches no socket.
//
// Every connection the server holds takes a slot. When every slot is taken, the next connection
// waits in the listener's queue, the listener out of the owner's watch so that its queue does not
// keep the loop turning, until a slot frees or a connection may give way: one that has sent no
// whole line for `giveWayAfter` since it was taken gives its slot to the newcomer, the one of
// those taken first, and is told the server is too busy. A connection taken moments ago keeps its
// slot, so a caller is never turned away before it could send its line, while connections that
// send nothing turn over many times a second, so that a flood of them holds no caller up for
// long. A connection whose line came keeps its slot until it is closed.
class ConnectionAdmission {
  public:
    using Clock = std::chrono::steady_clock;
    using Instant = Clock::time_point;
    using Duration = Clock::duration;
    using Connection = std::uint64_t;

    struct Rule {
        std::size_t slots;
        Duration giveWayAfter;
    };

    // What to do with a connection queued at the listener now.
    struct Room {
        bool take = false;                   // take it; false: leave it queued
        std::optional<Connection> givingWay; // the connection that gives it its slot, if any
        friend bool operator==(const Room&, const Room&) = default;
    };

    explicit ConnectionAdmission(Rule rule) : m_rule(rule) {}

    // A connection was taken at `now` (numbers grow with the order of taking) and waits for its
    // line.
    void opened(Connection connection, Instant now);
    // Its whole line came: it no longer gives way.
    void lineCame(Connection connection);
    // It was closed, for whatever reason; its slot frees.
    void closed(Connection connection);

    Room room(Instant now) const;
    // Whether the listener belongs in the owner's watch now: a connection queued can be taken.
    bool listening(Instant now) const { return room(now).take; }
    // While nothing can be taken, when the first connection without a line may give way; nothing
    // when only a closed connection can make room.
    std::optional<Instant> nextRoom() const;

    std::size_t held() const { return m_held.size(); }
    const Rule& rule() const { return m_rule; }

  private:
    Rule m_rule;
    std::set<Connection> m_held;
    std::map<Connection, Instant> m_withoutLine; // ordered by taking
};

} // namespace oculant
