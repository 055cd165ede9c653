#include "OculantCore/Holds/EncodedHolds.h"

namespace oculant {

void EncodedHolds::append(std::string& out, const std::vector<Hold>& holds) {
    std::unordered_map<UUID, Entry> kept;
    kept.reserve(holds.size());
    bool first = true;
    for (const auto& hold : holds) {
        if (!first)
            out += ',';
        first = false;
        auto node = m_holds.extract(hold.id);
        if (node.empty() || node.mapped().hold != hold) {
            std::string text = m_encode(hold);
            out += text;
            kept.insert_or_assign(hold.id, Entry{hold, std::move(text)});
            continue;
        }
        out += node.mapped().text;
        kept.insert(std::move(node));
    }
    m_holds = std::move(kept);
}

} // namespace oculant
