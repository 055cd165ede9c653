/*
 * Keeps the model's stored shortcuts installed through ShortcutBindings and routes pressed keys
 * back to the model. Handlers reach the object only through m_self, a shared pointer to `this`
 * that the destructor sets to null, so a handler that outlives the object does nothing. refresh
 * reacts to the model; assign and clear act directly.
 */
#include "OculantModel/Shortcuts/HotKeys.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/AutomationFeature.h"
#include "OculantModel/Features/SettingsFeature.h"

#include <utility>

namespace oculant {

HotKeys::HotKeys(std::unique_ptr<HotKeyRegistering> backend, std::weak_ptr<AppModel> model)
    : m_shortcuts(std::move(backend)), m_model(std::move(model)) {}

// After this, locking a handler's weak pointer either fails or yields null, and the handler checks
// for both.
HotKeys::~HotKeys() { *m_self = nullptr; }

ShortcutBindings::ActionHandler HotKeys::actionHandler() const {
    std::weak_ptr<HotKeys*> self = m_self;
    return [self](ShortcutAction action) {
        // Both checks are needed: the weak pointer may still lock while the pointee is null.
        if (auto owner = self.lock(); owner && *owner)
            (*owner)->perform(action);
    };
}

void HotKeys::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    // While recording, every key is released and the bindings are marked not installed.
    if (model->settingsChanges().shortcutRecording()) {
        m_shortcuts.unregisterAll();
        m_bindings.markNotInstalled();
        return;
    }
    if (!m_shortcuts.available()) {
        // Logged once per object; the flag is never reset.
        if (!m_reportedUnavailable) {
            m_reportedUnavailable = true;
            m_log.info("Global hot keys are not installed: {}", m_shortcuts.unavailableReason());
        }
        return;
    }
    // A stored set that fails validation is not installed; the launch's message said so.
    if (ShortcutBindings::validationError(model->settings().shortcuts))
        return;
    // Comparing with the current message first keeps a repeated refresh from setting the same
    // message again.
    const auto failure = m_bindings.update(model->settings().shortcuts, actionHandler());
    if (failure && model->message() != failure)
        model->setMessage(*failure);
}

std::optional<std::string> HotKeys::assign(const ShortcutMap& configuration) {
    return m_bindings.update(configuration, actionHandler());
}

void HotKeys::perform(ShortcutAction action) {
    auto model = m_model.lock();
    if (!model)
        return;
    // Opening the menu stays here rather than going to automation; with openMenu unset the key
    // does nothing.
    if (action == ShortcutAction::openMenu) {
        if (openMenu)
            openMenu();
        return;
    }
    model->automation().performShortcut(action);
}

void HotKeys::clear() {
    // Keys are released before the bindings are cleared.
    m_shortcuts.unregisterAll();
    m_bindings.clear();
}

} // namespace oculant
