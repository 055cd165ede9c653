/*
 * Maps the login item's status to the launch-at-login row's text and button title, and builds the
 * General page's Dock and click pickers and the toggle shortcut's row. The shortcut's text, its
 * disabled flag and its detail all ask ShortcutBindings::validationError about the same map, so
 * they agree: a set that fails validation shows " (disabled)" and the fault's detail together.
 */
#include "OculantModel/Settings/GeneralContent.h"

#include "OculantModel/AppModel.h"
#include "OculantServices/Dock/DockIconMode.h"
#include "OculantServices/Shortcuts/ShortcutBindings.h"

namespace oculant::GeneralContent {

std::string loginDetail(LoginItemService::Status status) {
    switch (status) {
    case LoginItemService::Status::enabled:
        return "Enabled.";
    case LoginItemService::Status::requiresApproval:
        return "Waiting for approval in System Settings \u2192 Login Items.";
    case LoginItemService::Status::notRegistered:
    case LoginItemService::Status::notFound:
        // notRegistered and notFound leave the switch for the shared "Off." below, which also
        // covers a value outside the listed cases.
        break;
    }
    return "Off.";
}

std::string loginButtonTitle(LoginItemService::Status status) {
    switch (status) {
    case LoginItemService::Status::enabled:
        return "Turn off";
    case LoginItemService::Status::requiresApproval:
        return "Open Login Items";
    case LoginItemService::Status::notRegistered:
    case LoginItemService::Status::notFound:
        break;
    }
    return "Turn on";
}

// The toggle runs first, then the item's last error, if it has one, becomes the model's message.
void pressLogin(LoginItem& item, AppModel& model) {
    item.toggle();
    if (const auto& error = item.lastError())
        model.setMessage(*error);
}

const PickerItems<std::string>& dockItems() {
    // A function-local static is built on the first call and shared by every later caller. Its
    // values are the Dock modes' raw texts, so the picker matches the stored string.
    static const PickerItems<std::string> items{
        {"Never", std::string(rawValue(DockIconMode::never))},
        {"While a window is open", std::string(rawValue(DockIconMode::whileWindowOpen))},
        {"Always", std::string(rawValue(DockIconMode::always))},
    };
    return items;
}

const PickerItems<bool>& clickItems() {
    static const PickerItems<bool> items{{"Left opens menu", false}, {"Right opens menu", true}};
    return items;
}

std::string shortcutText(const ShortcutMap& shortcuts) {
    const auto bound = shortcuts.find(ShortcutAction::toggle);
    if (bound == shortcuts.end())
        return notAssigned;
    // " (disabled)" follows whenever the whole set fails validation, even when the toggle's own
    // binding is fine.
    return bound->second.displayName() + (shortcutDisabled(shortcuts) ? " (disabled)" : "");
}

bool shortcutDisabled(const ShortcutMap& shortcuts) {
    return ShortcutBindings::validationError(shortcuts).has_value();
}

std::string shortcutDetail(const ShortcutMap& shortcuts) {
    // The validation message sits between the fixed prefix and the pointer to Hot Keys.
    if (const auto invalid = ShortcutBindings::validationError(shortcuts))
        return "Saved shortcuts are disabled: " + *invalid + " Fix them in Hot Keys.";
    return "Starts with your default duration, or stops every hold. Change it in Hot Keys.";
}

} // namespace oculant::GeneralContent
