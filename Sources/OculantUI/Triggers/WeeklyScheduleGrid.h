#pragma once

#include "OculantCore/Triggers/WeeklySchedule.h"
#include "OculantModel/Triggers/ScheduleGridSelection.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace oculant {

// The week as seven day columns (Sunday first) by twenty-four hour rows. A click, a drag or
// Space on the focus cell replaces the whole schedule with the block of cells; the arrow keys
// move the focus cell. The grid keeps no copy of the schedule: it reads it through `read` at
// every drawing and writes whole new schedules through `write`.
class WeeklyScheduleGrid : public QWidget {
public:
    using Read = std::function<WeeklySchedule()>;
    using Write = std::function<void(const WeeklySchedule&)>;

    // Weekdays are named in `locale` (the user's calendar's; none: the root locale's).
    WeeklyScheduleGrid(Read read, Write write, int rowHeight, std::optional<std::string> locale,
                       QWidget* parent = nullptr);

    // Redraws after the schedule changed elsewhere.
    void refresh();

    const ScheduleGridCell& focusCell() const { return m_cell; }
    // The focus cell's weekday, hour and whether it is selected, as shown and spoken.
    std::string focusDescription() const;

    // What the accessibility actions and keys do.
    void selectFocusCell();
    void moveFocus(ScheduleGridGeometry::Move move);

private:
    friend class ScheduleGridArea;
    void drag(QPoint start, QPoint current);

    Read m_read;
    Write m_write;
    int m_rowHeight;
    std::optional<std::string> m_locale;
    ScheduleGridCell m_cell;
    QWidget* m_area = nullptr;
    QLabel* m_description = nullptr;
    std::vector<QLabel*> m_dayNames;
};

} // namespace oculant
