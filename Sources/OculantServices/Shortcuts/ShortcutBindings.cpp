/*
 * Installs a whole shortcut set through a registrar and remembers the last set that took. update
 * validates the set, releases every key, and registers the new set in action order. On the first
 * refusal it rolls back to the previous set and returns a message, which it keeps so the same set
 * is not retried. markNotInstalled and clear make the next update register again.
 */
#include "OculantServices/Shortcuts/ShortcutBindings.h"

#include <set>
#include <utility>

namespace oculant {

std::optional<std::string> ShortcutBindings::validationError(const ShortcutMap& shortcuts) {
    // Validity is checked first, so an invalid shortcut is reported before any duplicate.
    for (const auto& [action, shortcut] : shortcuts)
        if (!shortcut.isValid())
            return std::string(invalidShortcutText);
    // Duplicates are judged by key code and modifiers together; the same key with different
    // modifiers is allowed.
    std::set<std::pair<std::int64_t, std::int64_t>> seen;
    for (const auto& [action, shortcut] : shortcuts)
        if (!seen.emplace(shortcut.keyCode, shortcut.modifiers).second)
            return std::string(duplicateShortcutText);
    return std::nullopt;
}

std::optional<ShortcutAction> ShortcutBindings::registerAll(const ShortcutMap& shortcuts,
                                                            const ActionHandler& handler, bool stopAtFailure,
                                                            ShortcutMap& registered) {
    // The handler is copied into each action's closure, so installed keys keep the handler they
    // were registered with.
    for (const ShortcutAction action : allShortcutActions) {
        const auto entry = shortcuts.find(action);
        if (entry == shortcuts.end())
            continue;
        const bool done = m_registrar.registerShortcut({entry->second.keyCode, entry->second.modifiers},
                                                       [handler, action] {
                                                           // With a null handler a press does nothing.
                                                           if (handler)
                                                               handler(action);
                                                       });
        // When restoring (stopAtFailure false) the loop continues, and registered holds only the
        // keys that succeeded.
        if (done)
            registered[action] = entry->second;
        else if (stopAtFailure)
            return action;
    }
    return std::nullopt;
}

std::optional<std::string> ShortcutBindings::update(const ShortcutMap& configuration, ActionHandler handler) {
    // The set in place (or the one refused last) passed validation when it was given: asked
    // again after every change of the model, it is answered without checking its key names.
    if (m_installed && m_refusal && m_refusal->configuration == configuration)
        return m_refusal->text;
    if (m_installed && configuration == m_configuration)
        return std::nullopt;
    if (auto problem = validationError(configuration))
        return problem;

    const ShortcutMap previous = m_configuration;
    const ActionHandler previousHandler = m_handler;
    // The old keys are released first so the new set can claim a key the old set held.
    m_registrar.unregisterAll();

    ShortcutMap registered;
    const auto refused = registerAll(configuration, handler, true, registered);
    if (!refused) {
        m_configuration = configuration;
        m_handler = std::move(handler);
        m_installed = true;
        m_hadSet = true;
        m_refusal.reset();
        return std::nullopt;
    }

    // Any part of the new set already registered is released before the previous set is restored.
    m_registrar.unregisterAll();
    ShortcutMap restored;
    registerAll(previous, previousHandler, false, restored);
    m_configuration = restored;
    // m_configuration becomes only what came back, so a later update with the full previous set
    // differs and registers again. m_handler stays the previous one.
    m_installed = true;

    const auto failed = configuration.find(*refused);
    std::string text = failed != configuration.end() ? failed->second.displayName() : std::string("Shortcut");
    text += " is unavailable. ";
    // Before any set was in place (the saved set refused at start-up) the refused set is the
    // user's own: it is what could not be restored, and nothing is "unchanged".
    text += m_hadSet && restored == previous ? "Your previous shortcuts are unchanged."
                                             : "Some previous shortcuts could not be restored.";
    // Remembered so that asking again with the same set returns this text at the top without
    // registering.
    m_refusal = Refusal{configuration, text};
    return text;
}

void ShortcutBindings::markNotInstalled() {
    m_installed = false;
    // Dropping the refusal lets the next update try the same set again.
    m_refusal.reset();
}

void ShortcutBindings::clear() {
    markNotInstalled();
    // With no set recorded as in place, a later refusal reports "Some previous shortcuts could not
    // be restored."
    m_hadSet = false;
    m_configuration.clear();
    m_handler = nullptr;
}

} // namespace oculant
