/*
 * Builds the weekly schedule editor: a row of weekday names, a column of hour labels beside the
 * ScheduleGridArea drawing surface, and a footer with the focus description and a Clear button.
 * Pointer, key and accessibility input all end in the grid's drag, moveFocus or selectFocusCell.
 * Each of these updates the focus cell or writes a new schedule through m_write, then calls
 * refresh, which relabels the days, rewrites the description, repaints the area and announces the
 * new value. The area reads the schedule through m_read on every paint, so the grid itself holds
 * only the focus cell.
 */
#include "OculantUI/Triggers/WeeklyScheduleGrid.h"

#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Triggers/EditorText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace oculant {

namespace {

// Width of the hour-label column. The header also starts with this much spacing, so the day names
// sit over the area's columns and not over the hours.
constexpr int hourColumnWidth = 32;

} // namespace

// The drawing surface: 168 cells painted in one pass, cells found from pointer positions by
// arithmetic, one accessibility element for the whole week.
class ScheduleGridArea final : public QWidget {
public:
    explicit ScheduleGridArea(WeeklyScheduleGrid& grid) : QWidget(&grid), m_grid(grid) {
        setObjectName(QStringLiteral("scheduleGridArea"));
        setFocusPolicy(Qt::StrongFocus);
        // Twenty-four rows of m_rowHeight each, the same height the hours column gets, so each
        // label lines up with its row.
        setFixedHeight(grid.m_rowHeight * 24);
        // At least 8 pixels for each of the seven day columns.
        setMinimumWidth(7 * 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const WeeklySchedule schedule = m_grid.m_read();
        const double rowHeight = m_grid.m_rowHeight;
        // Each day gets a seventh of the width, and a cell is 2 narrower to leave a 1-pixel gap on
        // each side. For example, a width of 350 gives 50-pixel columns and 48-pixel cells at x =
        // 50·i + 1. The clamp stops a very narrow area from producing a negative width.
        const double column = width() / 7.0;
        const double cellWidth = std::max(column - 2, 0.0);
        QColor selected = palette().color(QPalette::Highlight);
        selected.setAlphaF(0.75f);
        QColor unselected = DesignPalette::ink2().resolve();
        unselected.setAlphaF(0.12f);
        const bool focused = hasFocus();
        for (int hour = 0; hour < 24; ++hour)
            for (int i = 0; i < 7; ++i) {
                // Days are numbered 1 to 7 from left to right, and hours 0 to 23 from top to
                // bottom.
                const ScheduleGridCell cell{i + 1, hour};
                const QRectF rect(column * i + 1, rowHeight * hour + 1, cellWidth, rowHeight - 2);
                QPainterPath path;
                path.addRoundedRect(rect, 2, 2);
                painter.fillPath(path, ScheduleGridSelection::contains(cell, schedule) ? selected : unselected);
                // The focus outline is drawn only while the area has keyboard focus; focusIn and
                // focusOut repaint so it appears and disappears.
                if (focused && cell == m_grid.m_cell)
                    painter.strokePath(path, QPen(DesignPalette::ink().resolve(), 2));
            }
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        // Taking focus on press lets the arrow keys and Space act on the grid afterwards. Passing
        // the press point as both ends makes a plain click select a single cell.
        setFocus(Qt::MouseFocusReason);
        m_start = event->position().toPoint();
        m_dragging = true;
        m_grid.drag(*m_start, *m_start);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Every move rebuilds the block from the original press point. The button state is not
        // checked here; m_dragging is what ends the drag.
        if (m_dragging && m_start)
            m_grid.drag(*m_start, event->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only m_dragging is cleared on release. m_start keeps its value but is not used until the
        // next press replaces it.
        if (event->button() == Qt::LeftButton)
            m_dragging = false;
    }
    void keyPressEvent(QKeyEvent* event) override {
        using M = ScheduleGridGeometry::Move;
        switch (event->key()) {
        case Qt::Key_Up: m_grid.moveFocus(M::up); break;
        case Qt::Key_Down: m_grid.moveFocus(M::down); break;
        case Qt::Key_Left: m_grid.moveFocus(M::left); break;
        case Qt::Key_Right: m_grid.moveFocus(M::right); break;
        case Qt::Key_Space: m_grid.selectFocusCell(); break;
        // Keys other than these go to QWidget, so keys such as Tab keep their usual meaning.
        default: return QWidget::keyPressEvent(event);
        }
        // Accepting the event stops a handled key from reaching the parent widgets.
        event->accept();
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    WeeklyScheduleGrid& m_grid;
    std::optional<QPoint> m_start;
    bool m_dragging = false;
};

namespace {

// The grid area to assistive technology: its label, the focus cell as its value, the hint and
// the five named actions.
class ScheduleGridAccessible final : public QAccessibleWidget {
public:
    ScheduleGridAccessible(QWidget* area, WeeklyScheduleGrid& grid)
        : QAccessibleWidget(area, QAccessible::Canvas), m_grid(grid) {}

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name: return text(ScheduleEditorText::gridLabel);
        // The value is the same focus description that the footer shows.
        case QAccessible::Value: return QString::fromStdString(m_grid.focusDescription());
        case QAccessible::Description:
        case QAccessible::Help: return text(ScheduleEditorText::gridHint);
        default: return QAccessibleWidget::text(kind);
        }
    }
    // The week has no child elements; assistive technology sees one canvas whose value follows the
    // focus cell.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QStringList actionNames() const override {
        return {text(ScheduleEditorText::selectAction), text(ScheduleEditorText::previousDayAction),
                text(ScheduleEditorText::nextDayAction), text(ScheduleEditorText::previousHourAction),
                text(ScheduleEditorText::nextHourAction)};
    }
    // Actions are matched by their translated titles, the same strings actionNames returns. Day
    // actions move left or right, hour actions move up or down, and an unknown name does nothing.
    void doAction(const QString& name) override {
        using M = ScheduleGridGeometry::Move;
        if (name == text(ScheduleEditorText::selectAction))
            m_grid.selectFocusCell();
        else if (name == text(ScheduleEditorText::previousDayAction))
            m_grid.moveFocus(M::left);
        else if (name == text(ScheduleEditorText::nextDayAction))
            m_grid.moveFocus(M::right);
        else if (name == text(ScheduleEditorText::previousHourAction))
            m_grid.moveFocus(M::up);
        else if (name == text(ScheduleEditorText::nextHourAction))
            m_grid.moveFocus(M::down);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    static QString text(std::string_view value) { return editorText(value); }
    WeeklyScheduleGrid& m_grid;
};

// Returns nullptr for any object that is not a grid area inside a WeeklyScheduleGrid, which leaves
// that object to the other factories.
QAccessibleInterface* gridAccessibility(const QString&, QObject* object) {
    if (auto* area = dynamic_cast<ScheduleGridArea*>(object))
        if (auto* grid = dynamic_cast<WeeklyScheduleGrid*>(area->parentWidget()))
            return new ScheduleGridAccessible(area, *grid);
    return nullptr;
}

} // namespace

WeeklyScheduleGrid::WeeklyScheduleGrid(Read read, Write write, int rowHeight, std::optional<std::string> locale,
                                       QWidget* parent)
    : QWidget(parent), m_read(std::move(read)), m_write(std::move(write)), m_rowHeight(rowHeight),
      m_locale(std::move(locale)) {
    // The function-local static runs the lambda only once, so the factory is installed once for
    // all grids, not once per grid.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&gridAccessibility);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("weeklyScheduleGrid"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont caption = SettingsTheme::sans(11, DesignFont::Weight::regular);

    auto* header = new QHBoxLayout();
    header->setSpacing(0);
    header->addSpacing(hourColumnWidth);
    for (int day = 1; day <= 7; ++day) {
        auto* name = new QLabel(this);
        name->setTextFormat(Qt::PlainText);
        name->setAlignment(Qt::AlignCenter);
        name->setFont(caption);
        name->setObjectName(QStringLiteral("scheduleDayName%1").arg(day));
        // An equal stretch gives every day name the same share of the header's width.
        header->addWidget(name, 1);
        m_dayNames.push_back(name);
    }
    layout->addLayout(header);

    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    auto* hours = new QWidget(this);
    hours->setFixedSize(hourColumnWidth, rowHeight * 24);
    auto* hourLayout = new QVBoxLayout(hours);
    hourLayout->setContentsMargins(0, 0, 0, 0);
    hourLayout->setSpacing(0);
    for (int hour = 0; hour < 24; ++hour) {
        auto* label = new QLabel(QString::fromStdString(ScheduleGridGeometry::hourLabel(hour)), hours);
        label->setFont(SettingsTheme::sans(9, DesignFont::Weight::regular));
        label->setFixedSize(hourColumnWidth, rowHeight);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        hourLayout->addWidget(label);
    }
    row->addWidget(hours);
    m_area = new ScheduleGridArea(*this);
    row->addWidget(m_area, 1);
    layout->addLayout(row);

    auto* footer = new QHBoxLayout();
    // The description starts empty; the refresh at the end of construction fills it.
    m_description = secondaryNote({}, 11, this);
    m_description->setObjectName(QStringLiteral("scheduleFocusDescription"));
    m_description->setWordWrap(false);
    footer->addWidget(m_description);
    footer->addStretch();
    auto* clear = sheetButton(editorText(ScheduleEditorText::clear), QStringLiteral("clearSchedule"), this);
    // Clear empties only the weekdays of the current schedule and writes that back, so every other
    // field of the schedule is kept.
    connect(clear, &QPushButton::clicked, this, [this] {
        auto schedule = m_read();
        schedule.weekdays.clear();
        m_write(schedule);
        refresh();
    });
    footer->addWidget(clear);
    layout->addLayout(footer);
    layout->addWidget(secondaryNote(ScheduleEditorText::gridNote, 11, this));
    refresh();
}

void WeeklyScheduleGrid::refresh() {
    const auto names = WeekdaySymbols::shortNames(m_locale);
    // The i-th short name labels the i-th column, with Sunday as the first column.
    for (std::size_t i = 0; i < m_dayNames.size(); ++i)
        m_dayNames[i]->setText(QString::fromStdString(names[i]));
    m_description->setText(QString::fromStdString(focusDescription()));
    m_area->update();
    // The value-change event is built and sent only while an accessibility client is active.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(m_area, QString::fromStdString(focusDescription()));
        QAccessible::updateAccessibility(&event);
    }
}

std::string WeeklyScheduleGrid::focusDescription() const {
    // Each call reads the schedule afresh, so the description never shows an older schedule.
    return ScheduleGridGeometry::focusDescription(m_cell, m_read(), WeekdaySymbols::fullNames(m_locale));
}

void WeeklyScheduleGrid::selectFocusCell() {
    // Space replaces the whole schedule with a one-cell block made from the focus cell.
    m_write(ScheduleGridSelection::block(m_cell, m_cell));
    refresh();
}

void WeeklyScheduleGrid::moveFocus(ScheduleGridGeometry::Move move) {
    m_cell = ScheduleGridGeometry::moved(m_cell, move);
    refresh();
}

void WeeklyScheduleGrid::drag(QPoint start, QPoint current) {
    const double width = m_area->width();
    // The anchor is worked out again from the press point on every call, so the block always spans
    // from the press to the pointer. The focus cell follows the pointer, so it ends where the drag
    // ends.
    const auto anchor = ScheduleGridGeometry::hit(start.x(), start.y(), width, m_rowHeight);
    m_cell = ScheduleGridGeometry::hit(current.x(), current.y(), width, m_rowHeight);
    m_write(ScheduleGridSelection::block(anchor, m_cell));
    refresh();
}

} // namespace oculant
