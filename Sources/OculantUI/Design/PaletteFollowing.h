#pragma once

#include <functional>

class QWidget;

namespace oculant {

// Colours a widget keeps in its own palette are resolved from the palette tokens once; these keep
// them current. Qt tells only shown windows of a new application palette, and nobody of a new
// contrast setting, so the followers are run from one place for every widget, shown or not.
// Main thread only.

// Runs `apply` on `widget` now and again whenever the colours may have changed: the application
// palette changed (light or dark appearance) or the desktop's contrast did (DesktopContrast). A
// later call for the same widget with the same `purpose` replaces the earlier one; the follower
// ends with the widget.
void followPalette(QWidget& widget, const char* purpose, std::function<void(QWidget&)> apply);

// Runs every follower again and has every widget drawn again, for a change the application
// palette does not show (the desktop's contrast).
void reapplyPalette();

} // namespace oculant
