/*
 * Registers hot keys with a backend and runs the matching action when one is pressed. Each success
 * takes the next id and records it both in m_refs, which unregisterAll walks, and in m_actions,
 * which pressed looks up. The backend's handler is installed on the first registration and reaches
 * this object only through the weak m_self pointer.
 */
#include "OculantServices/Shortcuts/GlobalShortcuts.h"

#include "OculantServices/Shortcuts/AwakeShortcut.h"

#include <utility>

namespace oculant {

GlobalShortcuts::GlobalShortcuts(std::unique_ptr<HotKeyRegistering> backend) : m_backend(std::move(backend)) {}

GlobalShortcuts::~GlobalShortcuts() {
    *m_self = nullptr;
    unregisterAll();
}

bool GlobalShortcuts::registerShortcut(const Shortcut& shortcut, std::function<void()> action) {
    // Refused before the backend is touched, so no handler is installed and no id is used.
    if (shortcut.keyCode < 0 || shortcut.keyCode > AwakeShortcut::maximumKeyCode ||
        (shortcut.modifiers & ~AwakeShortcut::allowedModifiers) != 0)
        return false;
    if (!m_backend->hasHandler()) {
        std::weak_ptr<GlobalShortcuts*> self = m_self;
        m_backend->installHandler([self](std::uint32_t id) {
            if (auto owner = self.lock(); owner && *owner)
                (*owner)->pressed(id);
        });
    }
    const std::uint32_t id = m_nextID;
    const HotKeyRegistering::Status status = m_backend->registerHotKey(shortcut.keyCode, shortcut.modifiers, id);
    // A refusal does not advance m_nextID. After success with id 1 and a refusal while trying 2,
    // the next success also gets 2.
    if (status != HotKeyRegistering::registered) {
        // The handler stays installed.
        m_log.error("global shortcut {} not registered: {}", shortcut.keyCode, status);
        return false;
    }
    ++m_nextID;
    m_refs.push_back(id);
    m_actions[id] = std::move(action);
    return true;
}

void GlobalShortcuts::unregisterAll() {
    for (const std::uint32_t id : m_refs)
        m_backend->unregisterHotKey(id);
    m_refs.clear();
    m_actions.clear();
    if (m_backend->hasHandler())
        m_backend->removeHandler();
}

void GlobalShortcuts::pressed(std::uint32_t id) {
    const auto found = m_actions.find(id);
    if (found == m_actions.end())
        return;
    // The action may change the registrations; it runs from a copy.
    const auto action = found->second;
    action();
}

} // namespace oculant
