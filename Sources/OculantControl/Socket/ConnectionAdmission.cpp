/*
 * Derives admission from held connections and those still awaiting a line: a free slot takes a
 * newcomer outright; otherwise the earliest lineless connection gives way once it has waited
 * giveWayAfter, and nextRoom gives that instant.
 */
#include "OculantControl/Socket/ConnectionAdmission.h"

namespace oculant {

void ConnectionAdmission::opened(Connection connection, Instant now) {
    m_held.insert(connection);
    m_withoutLine[connection] = now;
}

void ConnectionAdmission::lineCame(Connection connection) {
    m_withoutLine.erase(connection);
}

void ConnectionAdmission::closed(Connection connection) {
    m_held.erase(connection);
    m_withoutLine.erase(connection);
}

ConnectionAdmission::Room ConnectionAdmission::room(Instant now) const {
    if (m_held.size() < m_rule.slots)
        return {.take = true, .givingWay = std::nullopt};
    if (m_withoutLine.empty())
        return {};
    // Connection numbers grow with taking order, so begin() is the one waiting longest; e.g. taken
    // at 0 ms with giveWayAfter 50 ms, it yields at 50 ms.
    const auto& [first, taken] = *m_withoutLine.begin();
    if (now - taken < m_rule.giveWayAfter)
        return {};
    return {.take = true, .givingWay = first};
}

std::optional<ConnectionAdmission::Instant> ConnectionAdmission::nextRoom() const {
    if (m_held.size() < m_rule.slots || m_withoutLine.empty())
        return std::nullopt;
    return m_withoutLine.begin()->second + m_rule.giveWayAfter;
}

} // namespace oculant
