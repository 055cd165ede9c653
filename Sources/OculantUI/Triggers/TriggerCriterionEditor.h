#pragma once

#include "OculantCore/Triggers/TriggerCriterion.h"
#include "OculantUI/Triggers/TriggerEditorServices.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTimeEdit;
class QVBoxLayout;

namespace oculant {

class WeeklyScheduleGrid;

// The editor of one condition: the kind picker, and below it the block of the condition's kind
// (eighteen blocks; the three address kinds share one). It keeps no copy: it reads the condition
// through `read` and writes whole new conditions through `write`. The device lists of a block
// are its own; they are read when the block comes on screen and on its refresh button, never
// polled.
class TriggerCriterionEditor : public QWidget {
public:
    using Read = std::function<TriggerCriterion()>;
    using Write = std::function<void(const TriggerCriterion&)>;

    TriggerCriterionEditor(Read read, Write write, QWidget* parent = nullptr);
    TriggerCriterionEditor(Read read, Write write, TriggerEditorServices services, QWidget* parent = nullptr);

    // Shows the condition as it now is; rebuilds the controls when its kind changed.
    void refresh();

private:
    // The schedule's controls: the grid, the weekday toggles Sunday first, "From" and "Until".
    QWidget* scheduleEditor(const WeeklySchedule& schedule);
    // Writes a picked clock time into the start (or end) minute of the current schedule.
    void writeMinute(bool start, const QTime& time);
    void writeSchedule(const WeeklySchedule& schedule);
    void rebuild();
    // Writes a whole condition and shows it.
    void write(const TriggerCriterion& condition);
    // The block of the condition's kind (schedule aside); its controls follow the condition
    // through the updates it registers.
    QWidget* block(const TriggerCriterion& condition);
    QWidget* applicationBlock(QWidget* parent);
    QWidget* processInstanceBlock(QWidget* parent);
    QWidget* volumeBlock(QWidget* parent);
    QWidget* audioBlock(QWidget* parent);
    QWidget* usbBlock(QWidget* parent);
    QWidget* rangeBlock(const TriggerCriterion& condition, QWidget* parent);
    QWidget* comparisonBlock(const TriggerCriterion& condition, QWidget* parent);
    void chooseApplication(bool frontmostOnly);

    Read m_read;
    Write m_write;
    QComboBox* m_kind = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    TriggerCriterion::Kind m_shownKind;
    // The schedule's controls; null when another kind is shown.
    WeeklyScheduleGrid* m_grid = nullptr;
    std::vector<QPushButton*> m_weekdays;
    QTimeEdit* m_from = nullptr;
    QTimeEdit* m_until = nullptr;
    TriggerEditorServices m_services;
    // Set the block's controls from the condition as it now is.
    std::vector<std::function<void(const TriggerCriterion&)>> m_updates;
    // The block's own lists, read when it comes on screen and on its refresh button.
    std::vector<NativeProcess> m_processes;
    std::vector<NativeAudioOutput> m_audioOutputs;
    std::vector<NativeUSBDevice> m_usbDevices;
};

} // namespace oculant
