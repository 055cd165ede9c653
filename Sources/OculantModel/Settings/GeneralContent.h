#pragma once

#include "OculantModel/AppSettings.h"
#include "OculantModel/Settings/PickerItems.h"
#include "OculantServices/Shell/LoginItem.h"

#include <string>

namespace oculant {

class AppModel;

// The General page's decisions: the launch-at-login row, the Dock and click pickers, the toggle
// shortcut's text and which switches may change.
namespace GeneralContent {

inline constexpr const char* startupEyebrow = "STARTUP";
inline constexpr const char* behaviorEyebrow = "BEHAVIOR";
inline constexpr const char* sleepEyebrow = "SLEEP & USER SWITCHING";
inline constexpr const char* updatesEyebrow = "UPDATES";
inline constexpr const char* notAssigned = "Not assigned";

// "Enabled.", "Waiting for approval in System Settings → Login Items." or "Off.".
std::string loginDetail(LoginItemService::Status status);
// "Turn off", "Open Login Items" or "Turn on".
std::string loginButtonTitle(LoginItemService::Status status);
// The launch-at-login button: toggles the item and puts a failure's text into the model's message.
void pressLogin(LoginItem& item, AppModel& model);

// "Never", "While a window is open", "Always", over the stored Dock mode texts.
const PickerItems<std::string>& dockItems();
// "Left opens menu" (false), "Right opens menu" (true).
const PickerItems<bool>& clickItems();
// The display name of the shortcut bound to toggle, "Not assigned" when none is; followed by
// " (disabled)" while the set fails validation, since then none of its keys is installed.
std::string shortcutText(const ShortcutMap& shortcuts);
// The "Global shortcut" row's detail: what the key does, or, while the set fails validation,
// that it is disabled, why, and where to mend it.
std::string shortcutDetail(const ShortcutMap& shortcuts);
// Whether the row's detail reports a fault.
bool shortcutDisabled(const ShortcutMap& shortcuts);
// "Resume when you return" only means something while holds stop on user switching.
inline bool resumeEnabled(const AppSettings& settings) { return settings.stopOnUserSwitch; }

} // namespace GeneralContent

} // namespace oculant
