#pragma once

#include <QPushButton>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QSpinBox;

namespace oculant {

// The one kit of controls of the settings pages and of the sheets they open (the trigger
// editors): every control is made, and shown with a stored value, through these.

// Runs `show` on `control` without telling the control's handlers: showing a stored value is
// never a change of the user's.
template <typename Control, typename Show> void showQuietly(Control* control, Show&& show) {
    const QSignalBlocker quiet(control);
    show(control);
}

// A push button of the settings pages: `prominent` is the filled style in the control colour
// (the page's main action), otherwise the standard bordered one; disabled, either fades. The
// title is the system's own text, shown as it stands.
QPushButton* settingsButton(const QString& title, bool prominent, const QString& objectName,
                            QWidget* parent = nullptr);

// Opens `sheet` with the window's `presentSheet`; without one, window-modal over `owner`'s
// window with open().
void openSheet(QDialog* sheet, const std::function<void(QDialog*)>& presentSheet, QWidget* owner);

// A question the settings window asks before it does something: a title, a message, a button
// that confirms and one that cancels, and the object names tests and the window find them by
// (the labels are `objectName` followed by "Title" and "Message").
struct Confirmation {
    QString title;
    QString message;
    QString confirmTitle;
    QString cancelTitle;
    // The confirming button is drawn in the danger colour.
    bool destructive = false;
    QString objectName;
    QString confirmName;
    QString cancelName;
};

// The confirmation as a sheet in the settings window's own style (the page background, fonts
// and buttons, in light and dark appearance alike): Cancel is the default button and Escape
// cancels. `answered` gets true for the confirming button and false for Cancel or any other
// close, once. Deletes itself when closed. Open it with openSheet, never exec().
QDialog* confirmationSheet(const Confirmation& confirmation, std::function<void(bool confirmed)> answered,
                           QWidget* parent = nullptr);

// A switch of the settings pages: its own text hidden, `name` (the row's title) as its accessible
// name. Its `clicked` signal is the user's change alone.
QCheckBox* settingsSwitch(const QString& name, const QString& objectName, QWidget* parent = nullptr);
// The same switch with its title shown beside it, for a sheet's own lines.
QCheckBox* labelledSwitch(const QString& title, const QString& objectName, QWidget* parent = nullptr);
// Shows the stored value without telling the switch's handlers.
void showSwitch(QAbstractButton* control, bool on, bool enabled = true);

// A picker at its natural width, `name` as its accessible name. Its `activated` signal is the
// user's choice alone. Like every picker and stepper of the settings, it takes the wheel only
// while it is being edited (FocusedWheel.h).
QComboBox* settingsPicker(const QString& name, const QString& objectName, QWidget* parent = nullptr);
// Shows `titles` (replaced only when they changed) with `selected` chosen, none when nothing
// matches the stored value, without telling the picker's handlers.
void showPicker(QComboBox* control, const std::vector<std::string>& titles, std::optional<std::size_t> selected,
                bool enabled = true);
// Chooses row `index` (none for -1) without telling the picker's handlers.
void showIndex(QComboBox* control, int index);

// A sheet's picker with fixed rows, `name` as its accessible name; it keeps the sheet's font and
// takes the width its layout gives it.
QComboBox* sheetPicker(const QString& name, const QString& objectName, std::initializer_list<QString> rows,
                       QWidget* parent = nullptr);
// A sheet's text field: `name` as its placeholder and accessible name.
QLineEdit* sheetField(const QString& name, const QString& objectName, QWidget* parent = nullptr);
// A sheet's standard button; Return stays with the sheet's default button.
QPushButton* sheetButton(const QString& title, const QString& objectName, QWidget* parent = nullptr);
// Shows `text` in a field, untouched when it already shows it (the cursor stays where the user
// left it), without telling the field's handlers.
void showText(QLineEdit* control, const QString& text);
// Shows `value` in a stepper without telling its handlers.
void showValue(QSpinBox* control, int value);

// Takes a widget out of the tree at once and deletes it on the next turn of the event loop, so
// that a handler running inside it can finish.
void discardWidget(QWidget* widget);

} // namespace oculant
