#pragma once

#include "OculantServices/Shortcuts/AwakeShortcut.h"

#include <optional>
#include <string>
#include <vector>

namespace oculant {

// The Hot Keys page as plain values: one row per action, in the actions' order.
struct HotKeysContent {
    struct Row {
        ShortcutAction action;
        std::string title;
        // The binding's name, or "Record shortcut…" without one.
        std::string buttonTitle;
        // What assistive technology reads for the button.
        std::string accessibleName;
        std::string accessibleValue;

        friend bool operator==(const Row&, const Row&) = default;
    };

    static constexpr const char* eyebrow = "KEYBOARD";
    // Global shortcuts are key grabs on the X11 root window, which need no permission; Wayland
    // lets no application grab keys.
    static constexpr const char* note =
        "Include Ctrl or Meta. Shortcuts work under X11, where Oculant grabs their keys without any permission; "
        "Wayland lets no application grab keys. Manual starts still work while automation is paused; Stop ends "
        "every hold and keeps automation paused until Resume.";

    static std::vector<Row> rows(const ShortcutMap& shortcuts);
    // For a shortcut set the validation refuses: its messages, then every stored binding at
    // fault (each shortcut that is not valid, each key two or more actions share, with those
    // actions) and that no global shortcut works until they are corrected. Nothing for a valid
    // set.
    static std::optional<std::string> refusedValueNote(const ShortcutMap& shortcuts);
};

} // namespace oculant
