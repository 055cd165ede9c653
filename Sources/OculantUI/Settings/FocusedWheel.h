#pragma once

class QWidget;

namespace oculant {

// Pickers, steppers and sliders change their value under the wheel only while the user is
// editing them: a picker while its list is open, a stepper while its field is being typed in
// (from the first character or erasure until Return, Escape, Tab or the focus leaves), a slider
// while its handle is held. Otherwise, focused or not, the wheel goes on to their parents, so
// the page under the pointer scrolls and a value just picked never changes by accident.
// Gives `control` strong focus (click and Tab, never the wheel) and that wheel handling.
void takeWheelOnlyWhileEditing(QWidget* control);

// Whether `control` was given that handling.
bool takesWheelOnlyWhileEditing(const QWidget* control);

// Whether `control` is being edited now, as that handling sees it.
bool isBeingEdited(const QWidget* control);

} // namespace oculant
