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

// Every control under `root` keeps its value under the wheel, in both directions, while it is
// not being edited: without focus, and with the focus a click or Tab gives it. Returns how many
// were tried.
int expectWheelLeavesControlsNotEdited(const QWidget& root, const std::string& where) {
    int tried = 0;
    for (const QPointer<QWidget>& control : valueControls(root)) {
        if (!control || !control->isVisible() || !control->isEnabled())
            continue;
        SCOPED_TRACE(where + ": " + control->objectName().toStdString());
        EXPECT_TRUE(takesWheelOnlyWhileEditing(control));
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
        EXPECT_FALSE(control->hasFocus());
        const std::string before = shownValue(control);
        for (const bool focused : {false, true}) {
            if (focused)
                control->setFocus(Qt::TabFocusReason);
            for (const int notches : {-1, 1}) {
                turnWheel(control, notches);
                if (!control) {
                    ADD_FAILURE() << "the wheel rebuilt the page";
                    return tried;
                }
                EXPECT_EQ(shownValue(control), before) << (focused ? "focused" : "without focus");
            }
        }
        control->clearFocus();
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

// Focused or not, a picker whose list is closed leaves the wheel to the page.
TEST(FocusedWheel, APickerLeavesTheWheelToThePageFocusedOrNot) {
    SettingsWindowFixture w(onboarded);
    openActive(w, SettingsPage::menuBar);
    auto* animation = w.find<QComboBox>(QStringLiteral("menuBarAnimation"));
    ASSERT_NE(animation, nullptr);
    auto* scroll = pageScrollBar(w);
    ASSERT_GT(scroll->maximum(), 0) << "the page does not scroll in this window";
    const int shown = animation->currentIndex();
    const auto stored = SettingsFile(w.f.state.path()).load().settings.motion;

    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "focused" : "without focus");
        scroll->setValue(0);
        if (focused) {
            // A value just picked, then the wheel turned on over it.
            animation->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(animation->hasFocus());
        }
        turnWheel(animation, -1);
        w.settle();
        EXPECT_GT(scroll->value(), 0) << "the page scrolls";
        EXPECT_EQ(animation->currentIndex(), shown);
        EXPECT_EQ(SettingsFile(w.f.state.path()).load().settings.motion, stored);
        EXPECT_EQ(animation->hasFocus(), focused) << "the wheel moves no focus";
    }
}

// A stepper takes the wheel only while its field is being typed in: a click on it (its arrows)
// is not enough, and Return ends the typing. Until then the page scrolls.
TEST(FocusedWheel, AStepperTakesTheWheelOnlyWhileItsFieldIsTypedIn) {
    SettingsWindowFixture w(onboarded);

    // The reminder's stepper, without focus and focused: three notches scroll the page.
    openActive(w, SettingsPage::notifications);
    auto* reminder = w.find<QSpinBox>(QStringLiteral("feedbackReminder"));
    ASSERT_NE(reminder, nullptr);
    auto* scroll = pageScrollBar(w);
    ASSERT_GT(scroll->maximum(), 0) << "the page does not scroll in this window";
    const int reminded = reminder->value();
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "focused" : "without focus");
        scroll->setValue(scroll->maximum() / 2);
        if (focused) {
            reminder->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(reminder->hasFocus());
        }
        const int before = scroll->value();
        for (int notch = 0; notch < 3; ++notch)
            turnWheel(reminder, 1);
        w.settle();
        EXPECT_NE(scroll->value(), before) << "the page scrolls";
        EXPECT_EQ(reminder->value(), reminded);
    }

    // Drive Alive's interval, just picked with its arrows: three notches leave it at 60 seconds.
    w.window->navigation().show(SettingsPage::driveAlive);
    w.settle();
    auto* interval = w.find<QSpinBox>(QStringLiteral("driveAliveInterval"));
    ASSERT_NE(interval, nullptr);
    ASSERT_TRUE(interval->isEnabled());
    interval->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(interval->hasFocus());
    const int shown = interval->value();
    for (int notch = 0; notch < 3; ++notch)
        turnWheel(interval, -1);
    w.settle();
    EXPECT_EQ(interval->value(), shown);
    EXPECT_FALSE(isBeingEdited(interval));

    // Typing in the field: the wheel steps the value being typed.
    QTest::keyClick(interval, Qt::Key_End);
    QTest::keyClick(interval, Qt::Key_0);
    ASSERT_TRUE(isBeingEdited(interval));
    const int typed = interval->value();
    turnWheel(interval, typed == interval->maximum() ? -1 : 1);
    w.settle();
    EXPECT_NE(interval->value(), typed);

    // Return takes the value and ends the typing: the wheel leaves it again.
    QTest::keyClick(interval, Qt::Key_Return);
    EXPECT_FALSE(isBeingEdited(interval));
    const int taken = interval->value();
    turnWheel(interval, -1);
    w.settle();
    EXPECT_EQ(interval->value(), taken);
}

// Every picker, stepper and slider of every page, not only those made by the settings' own
// factories.
TEST(FocusedWheel, NoControlOfAnyPageChangesUnderTheWheelUnlessBeingEdited) {
    SettingsWindowFixture w(onboarded);
    openActive(w, SettingsPage::overview);
    int tried = 0;
    for (const SettingsPage page : allSettingsPages()) {
        w.window->navigation().show(page);
        w.settle();
        tried += expectWheelLeavesControlsNotEdited(*w.find(QStringLiteral("settingsPageHolder")),
                                                    std::string(rawValue(page)));
    }
    // General, Menu Bar, Keep Awake, Battery & Safety, Closed Lid, Drive Alive, Notifications and
    // Statistics have pickers or steppers.
    EXPECT_GE(tried, 12);
}

TEST(FocusedWheel, TheRuleEditorsControlsScrollItsListUnlessBeingEdited) {
    std::vector<TriggerCriterion> every;
    for (const TriggerKind kind : allTriggerKinds())
        every.push_back(initial(kind));
    TriggerRuleEditor editor(
        TriggerRule("Every condition", every), [](const TriggerRule&) {}, [] {});
    editor.open();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));

    EXPECT_GE(expectWheelLeavesControlsNotEdited(editor, "rule editor"), 10);

    // The first condition's kind picker: the list scrolls past it, focused or not.
    auto* kind = editor.findChild<QComboBox*>(QStringLiteral("criterionKind"));
    ASSERT_NE(kind, nullptr);
    auto* list = editor.findChild<QScrollArea*>(QStringLiteral("triggerScroll"))->verticalScrollBar();
    ASSERT_GT(list->maximum(), 0);
    const int shown = kind->currentIndex();
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "focused" : "without focus");
        list->setValue(0);
        if (focused)
            kind->setFocus(Qt::TabFocusReason);
        turnWheel(kind, -1);
        EXPECT_GT(list->value(), 0);
        EXPECT_EQ(kind->currentIndex(), shown);
    }
}
