#include "OculantUI/Settings/FocusedWheel.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

namespace oculant {

namespace {

constexpr const char* guardedProperty = "oculantWheelOnlyWhileEditing";
// Set on a stepper from the first key typed into its field until the typing ends.
constexpr const char* typingProperty = "oculantTypingInField";

// Keys that end typing in a field: the value is taken, dropped, or the focus moves on.
bool endsTyping(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab ||
           key == Qt::Key_Backtab;
}

// Whether `key` writes in the stepper's field: a character or an erasure, in a field that takes
// them. The arrow and page keys step the value as the buttons do.
bool typesInField(const QWidget& stepper, const QKeyEvent& key) {
    const auto* field = stepper.findChild<QLineEdit*>();
    if (!field || field->isReadOnly())
        return false;
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete)
        return true;
    const QString text = key.text();
    return !text.isEmpty() && text.at(0).isPrint() && !(key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

// One filter for every guarded control. A wheel event it refuses is left unaccepted, so the
// application hands it to the control's parent, as it does for any widget that ignores it.
class EditingWheelFilter final : public QObject {
  public:
    explicit EditingWheelFilter(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        auto* control = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            control->setProperty(typingProperty, false);
            return false;
        case QEvent::KeyPress:
            if (qobject_cast<QAbstractSpinBox*>(control)) {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (endsTyping(key->key()))
                    control->setProperty(typingProperty, false);
                else if (typesInField(*control, *key))
                    control->setProperty(typingProperty, true);
            }
            return false;
        case QEvent::Wheel:
            if (isBeingEdited(control))
                return false;
            event->ignore();
            return true;
        default:
            return false;
        }
    }
};

// Made on first need, as a child of the application object, so it ends with it. Main thread only.
EditingWheelFilter& editingWheelFilter() {
    static QPointer<EditingWheelFilter> shared;
    if (!shared)
        shared = new EditingWheelFilter(QCoreApplication::instance());
    return *shared;
}

} // namespace

void takeWheelOnlyWhileEditing(QWidget* control) {
    if (!control || takesWheelOnlyWhileEditing(control))
        return;
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(&editingWheelFilter());
    control->setProperty(guardedProperty, true);
}

bool takesWheelOnlyWhileEditing(const QWidget* control) {
    return control && control->property(guardedProperty).toBool();
}

bool isBeingEdited(const QWidget* control) {
    if (!control)
        return false;
    if (const auto* picker = qobject_cast<const QComboBox*>(control))
        return picker->view() && picker->view()->isVisible();
    if (!control->hasFocus())
        return false;
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(control))
        return slider->isSliderDown();
    return control->property(typingProperty).toBool();
}

} // namespace oculant
