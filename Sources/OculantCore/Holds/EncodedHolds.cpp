/*
 * Builds the comma-separated JSON text of a hold list, reusing a hold's cached text while the hold
 * equals its cached copy and encoding it again otherwise. A generation counter stamps the entries
 * used by the current call, so entries of holds no longer listed can be swept away afterwards.
 */
#include "OculantCore/Holds/EncodedHolds.h"

namespace oculant {

void EncodedHolds::append(std::string& out, const std::vector<Hold>& holds) {
    // Each call marks the entries of its holds; the others go after it.
    ++m_generation;
    bool first = true;
    for (const auto& hold : holds) {
        if (!first)
            out += ',';
        first = false;
        auto entry = m_holds.find(hold.id);
        if (entry == m_holds.end()) {
            std::string text = m_encode(hold);
            // Generation 0 here is overwritten with the current generation just below.
            entry = m_holds.emplace(hold.id, Entry{hold, std::move(text), 0}).first;
        } else if (entry->second.hold != hold) {
            entry->second.text = m_encode(hold);
            entry->second.hold = hold;
        }
        entry->second.generation = m_generation;
        out += entry->second.text;
    }
    // The sweep runs only when the sizes differ. It removes every entry not stamped in this call.
    if (m_holds.size() != holds.size())
        std::erase_if(m_holds, [this](const auto& entry) { return entry.second.generation != m_generation; });
}

} // namespace oculant
