#include "OculantUI/Settings/FocusedWheel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace oculant {

namespace {

constexpr const char* focusedWheelProperty = "oculantWheelOnlyWhenFocused";

// One filter for every guarded control. A wheel event it refuses is left unaccepted, so the
// application hands it to the control's parent, as it does for any widget that ignores it.
class FocusedWheelFilter final : public QObject {
  public:
    explicit FocusedWheelFilter(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !watched->isWidgetType())
            return false;
        if (static_cast<QWidget*>(watched)->hasFocus())
            return false;
        event->ignore();
        return true;
    }
};

// Made on first need, as a child of the application object, so it ends with it. Main thread only.
FocusedWheelFilter& focusedWheelFilter() {
    static QPointer<FocusedWheelFilter> shared;
    if (!shared)
        shared = new FocusedWheelFilter(QCoreApplication::instance());
    return *shared;
}

} // namespace

void takeWheelOnlyWhenFocused(QWidget* control) {
    if (!control || takesWheelOnlyWhenFocused(control))
        return;
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(&focusedWheelFilter());
    control->setProperty(focusedWheelProperty, true);
}

bool takesWheelOnlyWhenFocused(const QWidget* control) {
    return control && control->property(focusedWheelProperty).toBool();
}

} // namespace oculant
