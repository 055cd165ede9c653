/*
 * Drives the weekly schedule grid and the schedule part of the trigger criterion editor with
 * simulated clicks, drags, keys and accessibility actions, then checks the schedule each one
 * writes back. The grid reads the schedule through a getter and reports changes through a setter.
 * Because of that, the fixture can count writes and can also replace the schedule directly between
 * steps. Days run from 1 for Sunday to 7 for Saturday, and times are minutes after midnight. An
 * end of 0 means midnight at the end of the day, and equal start and end cover the whole day.
 */
#include "OculantUI/Triggers/TriggerCriterionEditor.h"
#include "OculantUI/Triggers/WeeklyScheduleGrid.h"
#include "support/FreshSimulatedMac.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using Days = std::set<std::int64_t>;

// No services but the English weekday names.
TriggerEditorServices englishServices() {
    TriggerEditorServices services;
    services.locale = "en_US";
    return services;
}

// A grid over a schedule of its own, in English, 700 points of cells wide.
struct GridFixture {
    FreshSimulatedMac mac;
    // Monday to Friday, 09:00 (540) to 17:00 (1020). The grid's first focus cell, Monday 09:00,
    // lies inside this block, so its description reads selected.
    WeeklySchedule schedule{Days{2, 3, 4, 5, 6}, 540, 1020};
    // Counts setter calls only, so assigning schedule directly leaves it unchanged.
    int writes = 0;
    std::unique_ptr<WeeklyScheduleGrid> grid;
    QWidget* area = nullptr;

    GridFixture() {
        grid = std::make_unique<WeeklyScheduleGrid>([this] { return schedule; },
                                                    [this](const WeeklySchedule& changed) {
                                                        schedule = changed;
                                                        ++writes;
                                                    },
                                                    14, "en_US");
        grid->resize(732, grid->sizeHint().height());
        grid->show();
        // Lets the show and resize take effect, so the area has its final size before point()
        // divides its width.
        QApplication::processEvents();
        area = grid->findChild<QWidget*>("scheduleGridArea");
    }
    // The middle of a cell; days and hours outside the grid give points outside it.
    QPoint point(double day, double hour) const {
        // For example, point(4, 9) gives x = 3.5 × width / 7 = width / 2 and y = 9.5 × 14 = 133,
        // the middle of Wednesday's 09:00 cell.
        return QPoint(static_cast<int>((day - 0.5) * area->width() / 7), static_cast<int>((hour + 0.5) * 14));
    }
    void moveTo(QPoint to) const {
        // A move with the button held, as the window system reports it during a drag.
        QMouseEvent move(QEvent::MouseMove, to, area->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
    }
    std::string description() const {
        return grid->findChild<QLabel*>("scheduleFocusDescription")->text().toStdString();
    }
};

} // namespace

TEST(WeeklyScheduleGrid, ClickAndDragReplaceTheScheduleWithTheBlock) {
    GridFixture f;
    ASSERT_NE(f.area, nullptr);
    EXPECT_EQ(f.area->height(), 14 * 24);
    EXPECT_EQ(f.description(), "Monday, 09:00, selected");

    // A click selects one hour: Wednesday 09:00 gives 540 to 600, and the focus moves to the
    // clicked cell.
    QTest::mouseClick(f.area, Qt::LeftButton, {}, f.point(4, 9));
    EXPECT_EQ(f.schedule, (WeeklySchedule{Days{4}, 540, 600}));
    EXPECT_EQ(f.description(), "Wednesday, 09:00, selected");
    // The last row ends at 24:00, which is written as 0 rather than 1440.
    QTest::mouseClick(f.area, Qt::LeftButton, {}, f.point(7, 23));
    EXPECT_EQ(f.schedule, (WeeklySchedule{Days{7}, 1380, 0}));
    EXPECT_EQ(f.writes, 2);

    // From Friday 22:00 up and left to Wednesday 08:00: one write per reported move.
    f.writes = 0;
    QTest::mousePress(f.area, Qt::LeftButton, {}, f.point(6, 22));
    f.moveTo(f.point(5, 15));
    f.moveTo(f.point(4, 8));
    QTest::mouseRelease(f.area, Qt::LeftButton, {}, f.point(4, 8));
    // The block spans the days and rows between the press cell and the current cell, in either
    // direction. Here rows 8 to 22 give 480 to 23 × 60 = 1380.
    EXPECT_EQ(f.schedule, (WeeklySchedule{Days{4, 5, 6}, 480, 1380}));
    // The press writes once and each move writes once; the release, on the last move's cell, adds
    // nothing.
    EXPECT_EQ(f.writes, 3);
    // The focus ends on the cell under the pointer, not on the press cell.
    EXPECT_EQ(f.grid->focusCell(), (ScheduleGridCell{4, 8}));

    // A drag that leaves the grid clamps to its edge cells; all rows make the whole day.
    QTest::mousePress(f.area, Qt::LeftButton, {}, f.point(2, 5));
    f.moveTo(QPoint(-40, -40));
    // (-40, -40) clamps to Sunday 00:00, so the block runs from there to the end of the press
    // cell's row, 06:00 = 360.
    EXPECT_EQ(f.schedule, (WeeklySchedule{Days{1, 2}, 0, 360}));
    f.moveTo(QPoint(f.area->width() + 50, f.area->height() + 50));
    // The bottom-right corner clamps to Saturday 23:00, so the block runs from 05:00 = 300 to
    // 24:00, written as 0.
    EXPECT_EQ(f.schedule, (WeeklySchedule{Days{2, 3, 4, 5, 6, 7}, 300, 0}));
    // Hour 30 lies below the grid and clamps to row 23, still on Monday.
    f.moveTo(f.point(2, 30));
    QTest::mouseRelease(f.area, Qt::LeftButton, {}, f.point(2, 30));
    EXPECT_EQ(f.schedule, (WeeklySchedule{Days{2}, 300, 0}));
    QTest::mousePress(f.area, Qt::LeftButton, {}, f.point(1, 0));
    f.moveTo(f.point(1, 23));
    QTest::mouseRelease(f.area, Qt::LeftButton, {}, f.point(1, 23));
    // Rows 0 to 23 give start 0 and end 0, the equal times that mean the whole day.
    EXPECT_EQ(f.schedule, (WeeklySchedule{Days{1}, 0, 0}));

    // After the release, moves change nothing.
    const int before = f.writes;
    // The event still reports the left button as held, so the grid's own drag state, ended by the
    // release, is what keeps this move from writing.
    f.moveTo(f.point(5, 5));
    EXPECT_EQ(f.writes, before);
}

TEST(WeeklyScheduleGrid, ArrowKeysMoveTheFocusAndSpaceSelectsIt) {
    GridFixture f;
    const auto original = f.schedule;
    for (const auto key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Up})
        QTest::keyClick(f.area, key);
    // The first Left reaches Sunday and the second stops at column 1; Up then gives 08:00.
    EXPECT_EQ(f.grid->focusCell(), (ScheduleGridCell{1, 8}));
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(f.area, Qt::Key_Up);
    EXPECT_EQ(f.grid->focusCell(), (ScheduleGridCell{1, 0})); // stops at the edge
    EXPECT_EQ(f.description(), "Sunday, 00:00, not selected");
    EXPECT_EQ(f.schedule, original);
    // Moving the focus never writes.
    EXPECT_EQ(f.writes, 0);

    QTest::keyClick(f.area, Qt::Key_Space);
    // Space writes a one-hour block at the focus cell: Sunday 00:00 to 01:00.
    EXPECT_EQ(f.schedule, (WeeklySchedule{Days{1}, 0, 60}));
    EXPECT_EQ(f.description(), "Sunday, 00:00, selected");
    // Space on a selected cell still replaces the schedule with that hour.
    f.schedule = WeeklySchedule{Days{1, 2}, 0, 0};
    // The getter sees this assignment at once, and writes does not count it.
    QTest::keyClick(f.area, Qt::Key_Space);
    EXPECT_EQ(f.schedule, (WeeklySchedule{Days{1}, 0, 60}));

    // Thirty steps each way overshoot the 6 columns and 23 rows left, so both directions clamp at
    // Saturday 23:00.
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(f.area, Qt::Key_Right);
        QTest::keyClick(f.area, Qt::Key_Down);
    }
    EXPECT_EQ(f.grid->focusCell(), (ScheduleGridCell{7, 23}));
    // Only the two Space presses wrote.
    EXPECT_EQ(f.writes, 2);
}

TEST(WeeklyScheduleGrid, FocusRingAndAccessibility) {
    GridFixture f;
    // The focus cell (Monday 09:00) is drawn with a ring only while the grid has focus.
    const QPoint edge = f.point(2, 9) - QPoint(0, 6);
    // The window is made active so the focus calls below take effect and hasFocus reports them.
    f.grid->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.grid.get()));
    f.area->clearFocus();
    ASSERT_FALSE(f.area->hasFocus());
    // grab() renders the area in its current focus state, so focus is the only thing that differs
    // between the two pixels.
    const QRgb unfocused = f.area->grab().toImage().pixel(edge);
    f.area->setFocus();
    ASSERT_TRUE(f.area->hasFocus());
    EXPECT_NE(f.area->grab().toImage().pixel(edge), unfocused);

    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(f.area);
    ASSERT_NE(element, nullptr);
    // The area is a single accessible element; cells are reached through its value and actions,
    // not as children.
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_EQ(element->text(QAccessible::Name).toStdString(), "Weekly schedule grid");
    // The value is the same sentence that the focus description label shows.
    EXPECT_EQ(element->text(QAccessible::Value).toStdString(), "Monday, 09:00, selected");
    EXPECT_EQ(element->text(QAccessible::Description).toStdString(),
              "Use arrow keys to move and Space to select an hour. Precise times are below.");
    auto* actions = element->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), (QStringList{"Select focused hour", "Previous day", "Next day",
                                                   "Previous hour", "Next hour"}));
    const struct {
        const char* action;
        ScheduleGridCell focus;
    } steps[] = {
        {"Next day", {3, 9}}, {"Next hour", {3, 10}}, {"Previous day", {2, 10}}, {"Previous hour", {2, 9}},
    };
    // Each action starts from the previous focus: Monday 09:00 to Tuesday 09:00, then 10:00, then
    // Monday 10:00, then back to 09:00.
    for (const auto& step : steps) {
        actions->doAction(step.action);
        EXPECT_EQ(f.grid->focusCell(), step.focus) << step.action;
    }
    // The four movement actions never write; only selecting does.
    EXPECT_EQ(f.writes, 0);
    actions->doAction("Select focused hour");
    // Selecting Monday 09:00 writes that hour alone, even though it was already inside the weekday
    // block.
    EXPECT_EQ(f.schedule, (WeeklySchedule{Days{2}, 540, 600}));
}

TEST(ScheduleEditor, TogglesTimesAndClearWriteTheCondition) {
    FreshSimulatedMac mac;
    TriggerCriterion condition = TriggerCriterion::Schedule{WeeklySchedule{Days{2, 3, 4, 5, 6}, 540, 1020}};
    TriggerCriterionEditor editor([&] { return condition; }, [&](const TriggerCriterion& c) { condition = c; },
                                  englishServices());
    editor.show();
    QApplication::processEvents();
    // Reads the schedule back out of the whole criterion after each change.
    const auto schedule = [&] { return condition.as<TriggerCriterion::Schedule>()->schedule; };

    QStringList names;
    // The toggle object names use the schedule's day numbers, with 1 for Sunday.
    for (int day = 1; day <= 7; ++day)
        names << editor.findChild<QPushButton*>(QStringLiteral("weekdayToggle%1").arg(day))->text();
    EXPECT_EQ(names, (QStringList{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    EXPECT_EQ(editor.findChild<QLabel*>("scheduleDayName1")->text().toStdString(), "Sun");

    editor.findChild<QPushButton*>("weekdayToggle1")->click();
    editor.findChild<QPushButton*>("weekdayToggle6")->click();
    // Toggle 1 adds Sunday and toggle 6 removes Friday, leaving the times untouched.
    EXPECT_EQ(schedule(), (WeeklySchedule{Days{1, 2, 3, 4, 5}, 540, 1020}));

    // Clearing keeps the times; a weekday turned back on gets the old window.
    editor.findChild<QPushButton*>("clearSchedule")->click();
    EXPECT_EQ(schedule(), (WeeklySchedule{Days{}, 540, 1020}));
    EXPECT_FALSE(editor.findChild<QPushButton*>("weekdayToggle2")->isChecked());
    editor.findChild<QPushButton*>("weekdayToggle4")->click();
    EXPECT_EQ(schedule(), (WeeklySchedule{Days{4}, 540, 1020}));

    auto* from = editor.findChild<QTimeEdit*>("scheduleFrom");
    auto* until = editor.findChild<QTimeEdit*>("scheduleUntil");
    EXPECT_EQ(from->displayFormat().toStdString(), "HH:mm");
    from->setTime(QTime(22, 30));
    // 22:30 is 22 × 60 + 30 = 1350, stored as given even though it is after the end.
    EXPECT_EQ(schedule(), (WeeklySchedule{Days{4}, 1350, 1020}));
    until->setTime(QTime(22, 30)); // equal times: the whole day
    EXPECT_EQ(schedule(), (WeeklySchedule{Days{4}, 1350, 1350}));

    // A grid click shows in the precise controls.
    auto* area = editor.findChild<QWidget*>("scheduleGridArea");
    // x = width / 14 is the middle of the Sunday column, and y = 14 × 6 + 7 = 91 is the middle of
    // row 6, so the click selects Sunday 06:00 to 07:00.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() / 14, 14 * 6 + 7));
    EXPECT_EQ(schedule(), (WeeklySchedule{Days{1}, 360, 420}));
    // The time edits and weekday toggles are refreshed from the schedule the grid wrote.
    EXPECT_EQ(from->time(), QTime(6, 0));
    EXPECT_EQ(until->time(), QTime(7, 0));
    EXPECT_TRUE(editor.findChild<QPushButton*>("weekdayToggle1")->isChecked());
    EXPECT_FALSE(editor.findChild<QPushButton*>("weekdayToggle4")->isChecked());

    // Another kind puts its default in place and leaves the schedule's controls.
    auto* kind = editor.findChild<QComboBox*>("criterionKind");
    EXPECT_EQ(kind->currentText().toStdString(), "Schedule");
    kind->setCurrentIndex(kind->findText("CPU load"));
    // QComboBox emits activated only for user choices, not for setCurrentIndex, so the signal is
    // emitted here by hand.
    emit kind->activated(kind->currentIndex());
    // The new kind's default replaces the whole condition.
    EXPECT_EQ(condition, TriggerCriterion(TriggerCriterion::CPU{20, true}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old controls go
    // findChild still finds widgets waiting for deferred deletion, so this check relies on the
    // flush above.
    EXPECT_EQ(editor.findChild<QWidget*>("scheduleEditor"), nullptr);
    EXPECT_EQ(editor.findChild<QLabel*>("cpuPercentLabel")->text().toStdString(), "20%");
}
