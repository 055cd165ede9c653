#pragma once

#include "OculantServices/Shortcuts/GlobalShortcuts.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"
#include "OculantPlatform/Foundation/Log.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace oculant {

class AppModel;

// The application's hot keys: keeps the stored set installed as the model changes, steps aside
// while a shortcut is being recorded, and runs the actions. Owned by the application delegate;
// main thread only.
class HotKeys {
public:
    HotKeys(std::unique_ptr<HotKeyRegistering> backend, std::weak_ptr<AppModel> model);
    ~HotKeys();
    HotKeys(const HotKeys&) = delete;
    HotKeys& operator=(const HotKeys&) = delete;

    // After every model change. While a shortcut is recorded every key is released, so that it
    // reaches the recorder; otherwise the stored set is installed, and a refusal becomes the
    // model's message (set only when the message says something else). A stored set that fails
    // validation is left uninstalled, without a new message. Where the desktop grabs no keys
    // nothing is installed, which is logged once.
    void refresh();
    // A new set from the settings window: nothing when it is installed, else the refusal.
    std::optional<std::string> assign(const ShortcutMap& configuration);
    // What a pressed hot key does.
    void perform(ShortcutAction action);
    // At termination: every key released, no set, no handler.
    void clear();

    // Opens the status item's menu; unset without a status item.
    std::function<void()> openMenu;

    const GlobalShortcuts& shortcuts() const { return m_shortcuts; }
    const ShortcutBindings& bindings() const { return m_bindings; }

private:
    ShortcutBindings::ActionHandler actionHandler() const;

    GlobalShortcuts m_shortcuts;
    ShortcutBindings m_bindings{m_shortcuts};
    std::weak_ptr<AppModel> m_model;
    bool m_reportedUnavailable = false;
    std::shared_ptr<HotKeys*> m_self = std::make_shared<HotKeys*>(this);
    Log m_log{"App"};
};

} // namespace oculant
