#include "OculantModel/Settings/HotKeysContent.h"

namespace oculant {

std::vector<HotKeysContent::Row> HotKeysContent::rows(const ShortcutMap& shortcuts) {
    std::vector<Row> rows;
    for (const ShortcutAction action : allShortcutActions) {
        const auto found = shortcuts.find(action);
        const std::string title(label(action));
        const std::string name = found == shortcuts.end() ? std::string() : found->second.displayName();
        rows.push_back({action, title, name.empty() ? "Record shortcut\u2026" : name, "Shortcut for " + title,
                        name.empty() ? "Not assigned" : name});
    }
    return rows;
}

} // namespace oculant
