#pragma once

#include "OculantCore/Triggers/TriggerCriterion.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class QVBoxLayout;

namespace oculant {

class WeeklyScheduleGrid;

// The editor of one condition: the kind picker, and below it the condition's own controls (the
// schedule editor for a schedule, the condition's summary for the others). It keeps no copy:
// it reads the condition through `read` and writes whole new conditions through `write`.
class TriggerCriterionEditor : public QWidget {
public:
    using Read = std::function<TriggerCriterion()>;
    using Write = std::function<void(const TriggerCriterion&)>;

    TriggerCriterionEditor(Read read, Write write, QWidget* parent = nullptr);

    // Shows the condition as it now is; rebuilds the controls when its kind changed.
    void refresh();

private:
    // The schedule's controls: the grid, the weekday toggles Sunday first, "From" and "Until".
    QWidget* scheduleEditor(const WeeklySchedule& schedule);
    // Writes a picked clock time into the start (or end) minute of the current schedule.
    void writeMinute(bool start, const QTime& time);
    void writeSchedule(const WeeklySchedule& schedule);
    void rebuild();

    Read m_read;
    Write m_write;
    QComboBox* m_kind = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    TriggerCriterion::Kind m_shownKind;
    // Controls of the current content; null when another kind is shown.
    QLabel* m_summary = nullptr;
    WeeklyScheduleGrid* m_grid = nullptr;
    std::vector<QPushButton*> m_weekdays;
    QTimeEdit* m_from = nullptr;
    QTimeEdit* m_until = nullptr;
};

} // namespace oculant
