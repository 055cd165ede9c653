#pragma once

#include "OculantServices/Shortcuts/HotKeyRegistering.h"
#include "OculantServices/Shortcuts/ShortcutRegistering.h"
#include "OculantPlatform/Foundation/Log.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace oculant {

// The application's system-wide hot keys over the desktop's registration. Every successful
// registration gets the next id, which is never reused within a run. Main thread only.
class GlobalShortcuts final : public ShortcutRegistering {
public:
    using Shortcut = ShortcutRegistering::Shortcut;

    explicit GlobalShortcuts(std::unique_ptr<HotKeyRegistering> backend);
    ~GlobalShortcuts() override;
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // Refuses, without logging, a key code above 127 or a modifier outside control, option,
    // shift and command; logs the desktop's refusal of a key.
    bool registerShortcut(const Shortcut& shortcut, std::function<void()> action) override;
    // Releases every key and the handler; the ids go on rising.
    void unregisterAll() override;

    // Whether the desktop lets this application register hot keys at all.
    bool available() const { return m_backend->available(); }
    std::string unavailableReason() const { return m_backend->unavailableReason(); }
    std::uint32_t nextID() const { return m_nextID; }

private:
    void pressed(std::uint32_t id);

    std::unique_ptr<HotKeyRegistering> m_backend;
    std::map<std::uint32_t, std::function<void()>> m_actions;
    std::vector<std::uint32_t> m_refs;
    std::uint32_t m_nextID = 1;
    // The backend's handler holds this weakly: a press reported after the object is gone does
    // nothing.
    std::shared_ptr<GlobalShortcuts*> m_self = std::make_shared<GlobalShortcuts*>(this);
    Log m_log{"App"};
};

} // namespace oculant
