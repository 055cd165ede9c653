#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;

namespace oculant {

// A switch of the settings pages: no visible text; `name` is its accessible name and `hint` its
// accessible description. Its `clicked` signal is the user's change alone.
QCheckBox* pageSwitch(const QString& name, const QString& hint, const QString& objectName);
// Shows a stored value without telling the switch's handlers.
void showSwitch(QCheckBox& control, bool on, bool enabled = true);

// A pop-up picker at its natural size; `name` is its accessible name. Its `activated` signal is
// the user's choice alone.
QComboBox* pagePicker(const QString& name, const QString& objectName);
// Shows `titles` (replaced only when they changed) with `selected` chosen, without telling the
// picker's handlers.
void showPicker(QComboBox& control, const std::vector<std::string>& titles, std::optional<std::size_t> selected,
                bool enabled = true);

} // namespace oculant
