#pragma once

#include <QAbstractButton>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialog;

namespace oculant {

// A push button of the settings pages: `prominent` is the filled style in the control colour
// (the page's main action), otherwise the standard bordered one. The title is the system's own
// text, shown as it stands.
QPushButton* settingsButton(const QString& title, bool prominent, const QString& objectName,
                            QWidget* parent = nullptr);

// Opens `sheet` with the window's `presentSheet`; without one, window-modal over `owner`'s
// window with open().
void openSheet(QDialog* sheet, const std::function<void(QDialog*)>& presentSheet, QWidget* owner);

// A switch of the settings pages: its own text hidden, `name` (the row's title) as its accessible
// name. Its `clicked` signal is the user's change alone.
QCheckBox* settingsSwitch(const QString& name, const QString& objectName, QWidget* parent = nullptr);
// Shows the stored value without telling the switch's handlers.
void showSwitch(QCheckBox* control, bool on, bool enabled = true);

// A picker at its natural width, `name` as its accessible name. Its `activated` signal is the
// user's choice alone.
QComboBox* settingsPicker(const QString& name, const QString& objectName, QWidget* parent = nullptr);
// Shows `titles` (replaced only when they changed) with `selected` chosen, none when nothing
// matches the stored value, without telling the picker's handlers.
void showPicker(QComboBox* control, const std::vector<std::string>& titles, std::optional<std::size_t> selected,
                bool enabled = true);
// An on/off switch in the control colour. Its label is not shown: `label` is its accessible name
// and `hint` its accessible description. Checkable; `toggled` reports the user's changes.
QAbstractButton* settingsSwitch(const QString& label, const QString& hint, const QString& objectName,
                                QWidget* parent = nullptr);

// Takes a widget out of the tree at once and deletes it on the next turn of the event loop, so
// that a handler running inside it can finish.
void discardWidget(QWidget* widget);

} // namespace oculant
