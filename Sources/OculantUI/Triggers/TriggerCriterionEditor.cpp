#include "OculantUI/Triggers/TriggerCriterionEditor.h"

#include "OculantModel/Triggers/ScheduleGridSelection.h"
#include "OculantModel/Triggers/TriggerCriterionSummary.h"
#include "OculantModel/Triggers/TriggerKind.h"
#include "OculantModel/Triggers/WeekdaySymbols.h"
#include "OculantUI/Triggers/EditorText.h"
#include "OculantUI/Triggers/WeeklyScheduleGrid.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace oculant {

namespace {

QString text(std::string_view value) {
    return editorText(value);
}

QTime clockTime(std::int64_t minute) {
    return QTime(static_cast<int>(minute / 60), static_cast<int>(minute % 60));
}

} // namespace

TriggerCriterionEditor::TriggerCriterionEditor(Read read, Write write, QWidget* parent)
    : QWidget(parent), m_read(std::move(read)), m_write(std::move(write)), m_shownKind(m_read().kind()) {
    setObjectName(QStringLiteral("triggerCriterionEditor"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);

    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("criterionKind"));
    for (const auto kind : allTriggerKinds())
        m_kind->addItem(text(rawValue(kind)));
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        const auto kind = allTriggerKinds().at(static_cast<std::size_t>(index));
        if (triggerKind(m_read()) == kind)
            return;
        m_write(initial(kind));
        refresh();
    });
    m_layout->addWidget(m_kind);
    rebuild();
}

void TriggerCriterionEditor::rebuild() {
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_summary = nullptr;
    m_grid = nullptr;
    m_weekdays.clear();
    m_from = m_until = nullptr;

    const TriggerCriterion condition = m_read();
    m_shownKind = condition.kind();
    if (const auto* schedule = condition.as<TriggerCriterion::Schedule>()) {
        m_content = scheduleEditor(schedule->schedule);
    } else {
        m_summary = new QLabel(this);
        m_summary->setObjectName(QStringLiteral("criterionSummary"));
        m_summary->setTextFormat(Qt::PlainText);
        m_summary->setWordWrap(true);
        m_content = m_summary;
    }
    m_layout->addWidget(m_content);
    refresh();
}

void TriggerCriterionEditor::refresh() {
    const TriggerCriterion condition = m_read();
    if (condition.kind() != m_shownKind)
        return rebuild();
    {
        const QSignalBlocker blocker(m_kind);
        m_kind->setCurrentIndex(static_cast<int>(triggerKind(condition)));
    }
    if (m_summary)
        m_summary->setText(QString::fromStdString(summary(condition)));
    const auto* schedule = condition.as<TriggerCriterion::Schedule>();
    if (!schedule)
        return;
    m_grid->refresh();
    const auto names = WeekdaySymbols::shortNames();
    for (std::size_t i = 0; i < m_weekdays.size(); ++i) {
        const QSignalBlocker blocker(m_weekdays[i]);
        m_weekdays[i]->setText(QString::fromStdString(names[i]));
        m_weekdays[i]->setChecked(schedule->schedule.weekdays.contains(static_cast<std::int64_t>(i + 1)));
    }
    for (auto [edit, minute] : {std::pair{m_from, schedule->schedule.startMinute},
                                std::pair{m_until, schedule->schedule.endMinute}}) {
        const QSignalBlocker blocker(edit);
        edit->setTime(clockTime(minute));
    }
}

QWidget* TriggerCriterionEditor::scheduleEditor(const WeeklySchedule& schedule) {
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("scheduleEditor"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_grid = new WeeklyScheduleGrid(
        [this]() -> WeeklySchedule {
            const auto condition = m_read();
            const auto* current = condition.as<TriggerCriterion::Schedule>();
            return current ? current->schedule : WeeklySchedule{};
        },
        [this](const WeeklySchedule& changed) { writeSchedule(changed); }, 14, content);
    layout->addWidget(m_grid);

    auto* toggles = new QHBoxLayout();
    for (std::int64_t day = 1; day <= 7; ++day) {
        auto* toggle = new QPushButton(content);
        toggle->setObjectName(QStringLiteral("weekdayToggle%1").arg(day));
        toggle->setCheckable(true);
        toggle->setAutoDefault(false); // Return stays with the sheet's Save
        // Seven equal shares of the card's width, however wide the style draws a button.
        toggle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        toggle->setMinimumWidth(36);
        toggle->setChecked(schedule.weekdays.contains(day));
        connect(toggle, &QPushButton::toggled, this, [this, day](bool on) {
            const auto condition = m_read();
            if (const auto* current = condition.as<TriggerCriterion::Schedule>())
                writeSchedule(withWeekday(current->schedule, day, on));
        });
        toggles->addWidget(toggle);
        m_weekdays.push_back(toggle);
    }
    layout->addLayout(toggles);

    auto* times = new QFormLayout();
    for (const bool start : {true, false}) {
        auto* edit = new QTimeEdit(clockTime(start ? schedule.startMinute : schedule.endMinute), content);
        edit->setObjectName(start ? QStringLiteral("scheduleFrom") : QStringLiteral("scheduleUntil"));
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        edit->setAccessibleName(text(start ? ScheduleEditorText::from : ScheduleEditorText::until));
        connect(edit, &QTimeEdit::timeChanged, this, [this, start](const QTime& time) { writeMinute(start, time); });
        times->addRow(text(start ? ScheduleEditorText::from : ScheduleEditorText::until), edit);
        (start ? m_from : m_until) = edit;
    }
    layout->addLayout(times);

    layout->addWidget(secondaryNote(ScheduleEditorText::timesNote, 11, content));
    return content;
}

void TriggerCriterionEditor::writeMinute(bool start, const QTime& time) {
    const auto condition = m_read();
    if (const auto* current = condition.as<TriggerCriterion::Schedule>())
        writeSchedule(withMinute(current->schedule, start, time.hour(), time.minute()));
}

void TriggerCriterionEditor::writeSchedule(const WeeklySchedule& schedule) {
    m_write(TriggerCriterion::Schedule{schedule});
    refresh();
}

} // namespace oculant
