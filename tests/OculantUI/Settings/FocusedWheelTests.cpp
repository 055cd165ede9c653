#include "OculantModel/Settings/SettingsPage.h"
#include "OculantModel/SettingsFile.h"
#include "OculantServices/Triggers/TriggerKind.h"
#include "OculantUI/Settings/FocusedWheel.h"
#include "OculantUI/Triggers/TriggerRuleEditor.h"
#include "SettingsWindowFixture.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

// Turns the mouse wheel over the middle of `control` by `notches` (positive: away from the
// user) as the window system delivers it, so that an event the control leaves goes on to its
// parents.
void turnWheel(QWidget* control, int notches) {
    const QPointF local = QRectF(control->rect()).center();
    QWheelEvent event(local, control->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As QTest delivers its key events: sendEvent would take the mark away again.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(control, &event);
}

// What a picker, stepper or slider shows, as text.
std::string shownValue(QWidget* control) {
    if (auto* picker = qobject_cast<QComboBox*>(control))
        return std::to_string(picker->currentIndex());
    if (auto* stepper = qobject_cast<QAbstractSpinBox*>(control))
        return stepper->text().toStdString();
    if (auto* slider = qobject_cast<QAbstractSlider*>(control))
        return std::to_string(slider->value());
    return {};
}

// The pickers, steppers and sliders under `root` (scroll bars are the scroll areas' own).
std::vector<QPointer<QWidget>> valueControls(const QWidget& root) {
    std::vector<QPointer<QWidget>> found;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        const bool slider = qobject_cast<QAbstractSlider*>(widget) && !qobject_cast<QScrollBar*>(widget);
        if (qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) || slider)
            found.emplace_back(widget);
    }
    return found;
}

// Every control under `root` keeps its value under the wheel while it has no focus, in both
// directions; returns how many were tried.
int expectWheelLeavesUnfocusedControls(const QWidget& root, const std::string& where) {
    int tried = 0;
    for (const QPointer<QWidget>& control : valueControls(root)) {
        if (!control || !control->isVisible() || !control->isEnabled())
            continue;
        SCOPED_TRACE(where + ": " + control->objectName().toStdString());
        EXPECT_TRUE(takesWheelOnlyWhenFocused(control));
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
        EXPECT_FALSE(control->hasFocus());
        const std::string before = shownValue(control);
        for (const int notches : {-1, 1}) {
            turnWheel(control, notches);
            if (!control) {
                ADD_FAILURE() << "the wheel rebuilt the page";
                return tried;
            }
            EXPECT_EQ(shownValue(control), before);
        }
        ++tried;
    }
    return tried;
}

QScrollBar* pageScrollBar(const SettingsWindowFixture& w) {
    return w.find<QScrollArea>(QStringLiteral("settingsPageArea"))->verticalScrollBar();
}

// A window on `page`, small enough that the page scrolls, active so that focus can be given.
void openActive(SettingsWindowFixture& w, SettingsPage page) {
    w.window->resize(860, 600);
    w.window->navigation().show(page);
    w.window->present();
    w.settle();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
}

} // namespace

TEST(FocusedWheel, AnUnfocusedPickerScrollsThePageAndAFocusedOneChangesTheSetting) {
    SettingsWindowFixture w(onboarded);
    openActive(w, SettingsPage::menuBar);
    auto* animation = w.find<QComboBox>(QStringLiteral("menuBarAnimation"));
    ASSERT_NE(animation, nullptr);
    auto* scroll = pageScrollBar(w);
    ASSERT_GT(scroll->maximum(), 0) << "the page does not scroll in this window";
    scroll->setValue(0);
    const int shown = animation->currentIndex();
    const auto stored = SettingsFile(w.f.state.path()).load().settings.motion;

    // 1. Without focus: the page scrolls, the picker and the stored setting stay.
    turnWheel(animation, -1);
    w.settle();
    EXPECT_GT(scroll->value(), 0);
    EXPECT_EQ(animation->currentIndex(), shown);
    EXPECT_EQ(SettingsFile(w.f.state.path()).load().settings.motion, stored);
    EXPECT_FALSE(animation->hasFocus()) << "the wheel gave the picker focus";

    // 2. Focused (a click or Tab): the wheel chooses, and the choice is saved.
    animation->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(animation->hasFocus());
    const int scrolled = scroll->value();
    turnWheel(animation, shown == 0 ? -1 : 1);
    w.settle();
    EXPECT_NE(animation->currentIndex(), shown);
    EXPECT_NE(SettingsFile(w.f.state.path()).load().settings.motion, stored);
    EXPECT_EQ(scroll->value(), scrolled);
}

TEST(FocusedWheel, AStepperTakesTheWheelOnlyWhenFocused) {
    SettingsWindowFixture w(onboarded);
    openActive(w, SettingsPage::driveAlive);
    auto* interval = w.find<QSpinBox>(QStringLiteral("driveAliveInterval"));
    ASSERT_NE(interval, nullptr);
    ASSERT_TRUE(interval->isEnabled());
    const int shown = interval->value();

    turnWheel(interval, 1);
    w.settle();
    EXPECT_EQ(interval->value(), shown);

    interval->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(interval->hasFocus());
    turnWheel(interval, shown == interval->maximum() ? -1 : 1);
    w.settle();
    EXPECT_NE(interval->value(), shown);
}

// Every picker, stepper and slider of every page, not only those made by the settings' own
// factories.
TEST(FocusedWheel, NoControlOfAnyPageChangesUnderTheWheelWithoutFocus) {
    SettingsWindowFixture w(onboarded);
    openActive(w, SettingsPage::overview);
    int tried = 0;
    for (const SettingsPage page : allSettingsPages()) {
        w.window->navigation().show(page);
        w.settle();
        tried += expectWheelLeavesUnfocusedControls(*w.find(QStringLiteral("settingsPageHolder")),
                                                    std::string(rawValue(page)));
    }
    // General, Menu Bar, Keep Awake, Battery & Safety, Closed Lid, Drive Alive, Notifications and
    // Statistics have pickers or steppers.
    EXPECT_GE(tried, 12);
}

TEST(FocusedWheel, TheRuleEditorsControlsScrollItsListUntilFocused) {
    std::vector<TriggerCriterion> every;
    for (const TriggerKind kind : allTriggerKinds())
        every.push_back(initial(kind));
    TriggerRuleEditor editor(
        TriggerRule("Every condition", every), [](const TriggerRule&) {}, [] {});
    editor.open();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));

    EXPECT_GE(expectWheelLeavesUnfocusedControls(editor, "rule editor"), 10);

    // The first condition's kind picker: the list scrolls past it, then, focused, it changes kind.
    auto* kind = editor.findChild<QComboBox*>(QStringLiteral("criterionKind"));
    ASSERT_NE(kind, nullptr);
    auto* list = editor.findChild<QScrollArea*>(QStringLiteral("triggerScroll"))->verticalScrollBar();
    ASSERT_GT(list->maximum(), 0);
    list->setValue(0);
    const int shown = kind->currentIndex();
    turnWheel(kind, -1);
    EXPECT_GT(list->value(), 0);
    EXPECT_EQ(kind->currentIndex(), shown);

    kind->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(kind->hasFocus());
    turnWheel(kind, shown == 0 ? -1 : 1);
    QApplication::processEvents();
    EXPECT_NE(kind->currentIndex(), shown);
}
