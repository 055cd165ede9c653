/*
 * Converts Dock modes to and from setting text and picks the activation policy. The never and
 * always modes decide the policy outright. whileWindowOpen shows the icon only while an ordinary
 * window is open.
 */
#include "OculantServices/Shell/DockPresence.h"

#include <algorithm>

namespace oculant::DockIconModes {

std::string_view rawValue(DockIconMode mode) {
    switch (mode) {
    case DockIconMode::never: return "never";
    case DockIconMode::whileWindowOpen: return "whileWindowOpen";
    case DockIconMode::always: return "always";
    }
    // Reached only for a value outside the three enumerators, and gives the same default as
    // fromSetting.
    return "whileWindowOpen";
}

DockIconMode fromSetting(std::string_view text) {
    if (text == "never")
        return DockIconMode::never;
    if (text == "always")
        return DockIconMode::always;
    return DockIconMode::whileWindowOpen;
}

ActivationPolicy policy(DockIconMode mode, const std::vector<DockWindowFacts>& windows) {
    switch (mode) {
    case DockIconMode::never: return ActivationPolicy::accessory;
    case DockIconMode::always: return ActivationPolicy::regular;
    case DockIconMode::whileWindowOpen: break;
    }
    // A window counts only if it is not closing, not a panel, can become main, and is visible or
    // minimised. An empty list, or a visible panel alone, gives accessory.
    const bool ordinaryWindowOpen = std::any_of(windows.begin(), windows.end(), [](const DockWindowFacts& window) {
        return !window.isClosing && !window.isPanel && window.canBecomeMain &&
               (window.isVisible || window.isMiniaturized);
    });
    return ordinaryWindowOpen ? ActivationPolicy::regular : ActivationPolicy::accessory;
}

} // namespace oculant::DockIconModes
