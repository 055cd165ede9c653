#pragma once

class QWidget;

namespace oculant {

// Pickers, steppers and sliders change their value under the wheel only once the user has put
// the focus on them (a click or Tab): a wheel turned over one without focus goes on to its
// parents, so the page under the pointer scrolls and no stored setting changes by accident.
// Gives `control` strong focus (click and Tab, never the wheel) and that wheel handling.
void takeWheelOnlyWhenFocused(QWidget* control);

// Whether `control` was given that handling.
bool takesWheelOnlyWhenFocused(const QWidget* control);

} // namespace oculant
