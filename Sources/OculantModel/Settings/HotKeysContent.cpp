/*
 * Builds the Hot Keys page's rows from the stored shortcut map. For a map that SettingsFaults
 * finds at fault, it also builds one note naming the validation messages and every bad binding.
 * Rows follow allShortcutActions' order, so every action has a row whether it is bound or not.
 */
#include "OculantModel/Settings/HotKeysContent.h"

#include "OculantModel/SettingsFaults.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"

namespace oculant {

std::vector<HotKeysContent::Row> HotKeysContent::rows(const ShortcutMap& shortcuts) {
    std::vector<Row> rows;
    for (const ShortcutAction action : allShortcutActions) {
        const auto found = shortcuts.find(action);
        const std::string title(label(action));
        // A missing binding and one with an empty display name both count as unbound: the button
        // shows "Record shortcut…" and the accessible value reads "Not assigned".
        const std::string name = found == shortcuts.end() ? std::string() : found->second.displayName();
        rows.push_back({action, title, name.empty() ? "Record shortcut\u2026" : name, "Shortcut for " + title,
                        name.empty() ? "Not assigned" : name});
    }
    return rows;
}

std::optional<std::string> HotKeysContent::refusedValueNote(const ShortcutMap& shortcuts) {
    const SettingsFaults::Shortcuts faults = SettingsFaults::of(shortcuts);
    if (faults.empty())
        return std::nullopt;
    const auto quoted = [](ShortcutAction action) { return "\u201C" + std::string(label(action)) + "\u201D"; };
    std::string note;
    std::vector<std::string> values;
    // Each kind of fault adds its validation message once, ahead of the phrases for the individual
    // bindings.
    if (!faults.invalid.empty())
        note.append(ShortcutBindings::invalidShortcutText).append(" ");
    for (const ShortcutAction action : faults.invalid)
        values.push_back("the saved shortcut for " + quoted(action) + " isn't valid");
    if (!faults.shared.empty())
        note.append(ShortcutBindings::duplicateShortcutText).append(" ");
    for (const auto& actions : faults.shared) {
        std::vector<std::string> named;
        for (const ShortcutAction action : actions)
            named.push_back(quoted(action));
        // The key by its name, unless that name is itself at fault.
        const AwakeShortcut& shared = shortcuts.at(actions.front());
        values.push_back("the saved " + (shared.isValid() ? shared.displayName() : std::string("key")) +
                         " is assigned to " + SettingsFaults::listed(named));
    }
    // faults is not empty, so values holds at least one phrase, and every phrase begins "the
    // saved". Here its first letter becomes a capital.
    values.front().front() = 'T'; // the sentence begins with the first
    note += SettingsFaults::listed(values) + ", so no global shortcut works until you correct " +
            (faults.count() == 1 ? "it." : "them.");
    return note;
}

} // namespace oculant
