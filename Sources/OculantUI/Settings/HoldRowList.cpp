#include "OculantUI/Settings/HoldRowList.h"

#include "OculantModel/Settings/SettingsLayout.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace oculant {

using namespace SettingsLayout;

namespace {

// Between two rows: the padding under one, the hairline and the point above the next, and the
// padding over it, as a settings group places its rows.
constexpr int rowGap = 2 * rowPaddingV + 1;

// A row's texts stay on one line, shortened to the row's width: every row has the same height.
void keepOnOneLine(QLabel* label) {
    if (auto* text = qobject_cast<SettingsText*>(label)) {
        text->setWordWrap(false);
        text->setElides(true);
    }
}

} // namespace

HoldRowList::HoldRowList(Action action, QWidget* parent) : QWidget(parent), m_action(std::move(action)) {
    setObjectName(QStringLiteral("holdRowList"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_measure = new SettingsRow(QStringLiteral("M"), QStringLiteral("M"), this);
    m_measure->setObjectName(QStringLiteral("holdRowMeasure"));
    m_measure->titleLabel()->setObjectName(QString());
    m_measure->detailLabel()->setObjectName(QString());
    keepOnOneLine(m_measure->titleLabel());
    keepOnOneLine(m_measure->detailLabel());
    m_measure->addControl(settingsButton(QStringLiteral("Stop"), false, QString()));
    m_measure->hide();
}

void HoldRowList::setRows(const std::vector<OverviewContent::Row>& rows) {
    const bool counted = rows.size() != m_rows.size();
    m_rows = rows;
    if (counted)
        updateGeometry();
    // Rows that came or went move the others: place them now, and again once the layout has
    // given the list its new height.
    place();
    if (counted)
        placeSoon();
}

std::vector<std::pair<std::size_t, SettingsRow*>> HoldRowList::madeRows() const {
    std::vector<std::pair<std::size_t, SettingsRow*>> made;
    for (const Slot& slot : m_slots)
        if (slot.index)
            made.emplace_back(*slot.index, slot.widget);
    return made;
}

// As a settings row places its one-line texts and its button: side by side where they fit,
// the texts over the button where they do not.
int HoldRowList::rowHeight(int width) const {
    if (m_knownHeight && m_knownHeight->first == width)
        return m_knownHeight->second;
    const QSize controls = m_measure->controls()->sizeHint();
    const int labels = m_measure->titleLabel()->sizeHint().height() + labelLineSpacing +
                       m_measure->detailLabel()->sizeHint().height();
    const int height = rowArrangement(width, controls.width()) == RowArrangement::sideBySide
                           ? std::max(labels, controls.height())
                           : labels + stackedSpacing + controls.height();
    m_knownHeight = std::pair(width, std::max(rowMinimumHeight, height));
    return m_knownHeight->second;
}

int HoldRowList::pitch(int width) const { return rowHeight(width) + rowGap; }

int HoldRowList::heightForWidth(int width) const {
    if (m_rows.empty())
        return 0;
    const int rows = static_cast<int>(m_rows.size());
    return rows * rowHeight(width) + (rows - 1) * rowGap;
}

QSize HoldRowList::sizeHint() const {
    const QSize row = m_measure->sizeHint();
    return {row.width(), heightForWidth(row.width())};
}

QSize HoldRowList::minimumSizeHint() const {
    const QSize row = m_measure->minimumSizeHint();
    return {row.width(), heightForWidth(row.width())};
}

void HoldRowList::watchScrollArea() {
    if (m_scrollArea)
        return;
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(above)) {
            m_scrollArea = area;
            break;
        }
    }
    if (!m_scrollArea)
        return;
    // Scrolling, and a taller or shorter view, bring other rows into view.
    auto* bar = m_scrollArea->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { place(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { placeSoon(); });
    // So do rows above the list that grow or shrink: every widget between the list and the
    // view is watched for moves and new sizes.
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        above->installEventFilter(this);
        if (above == m_scrollArea->viewport())
            break;
    }
}

bool HoldRowList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        placeSoon();
    return QWidget::eventFilter(watched, event);
}

QRect HoldRowList::visibleBand() const {
    if (!isVisible())
        return {};
    if (!m_scrollArea || !m_scrollArea->viewport()->isAncestorOf(this))
        return rect();
    const QWidget* viewport = m_scrollArea->viewport();
    return QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size()).intersected(rect());
}

void HoldRowList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void HoldRowList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchScrollArea();
    place();
}

void HoldRowList::placeSoon() {
    if (m_placeQueued)
        return;
    m_placeQueued = true;
    // After the layout that is placing the list now (its requests are queued before this).
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_placeQueued = false;
            place();
        },
        Qt::QueuedConnection);
}

HoldRowList::Slot HoldRowList::makeSlot(std::size_t position) {
    Slot slot;
    slot.widget = new SettingsRow(QString(), QStringLiteral(" "), this);
    keepOnOneLine(slot.widget->titleLabel());
    keepOnOneLine(slot.widget->detailLabel());
    slot.button = settingsButton(QStringLiteral("Stop"), false, QStringLiteral("overviewStopHold"));
    connect(slot.button, &QPushButton::clicked, this, [this, position] {
        // The row the button showed when it was clicked.
        if (position < m_slots.size() && m_slots[position].index && m_action)
            m_action(m_slots[position].shown);
    });
    slot.widget->addControl(slot.button);
    slot.widget->show();
    return slot;
}

void HoldRowList::show(Slot& slot, const OverviewContent::Row& row) {
    if (slot.shown == row && slot.index)
        return;
    slot.widget->setTitle(QString::fromStdString(row.title));
    slot.widget->setDetail(QString::fromStdString(row.detail));
    const QString title = QString::fromStdString(row.buttonTitle);
    if (slot.button->text() != title)
        slot.button->setText(title);
    if (!(slot.shown.holdID == row.holdID && slot.index))
        slot.button->setProperty("holdID", row.holdID ? QString::fromStdString(row.holdID->string()) : QString());
    slot.shown = row;
}

void HoldRowList::place() {
    const QRect band = visibleBand();
    const int step = pitch(width());
    std::size_t first = 0;
    std::size_t count = 0;
    if (!band.isEmpty() && !m_rows.empty() && step > 0) {
        // The first row whose bottom is in view (the view may begin in the gap under a row).
        std::size_t top = static_cast<std::size_t>(band.top() / step);
        if (band.top() - static_cast<int>(top) * step >= rowHeight(width()))
            ++top;
        const std::size_t last = std::min(static_cast<std::size_t>(band.bottom() / step), m_rows.size() - 1);
        if (top <= last) {
            first = top;
            count = last - first + 1;
        }
    }
    // The rows out of view go at once, so that what the list holds is what it shows.
    while (m_slots.size() > count) {
        discardWidget(m_slots.back().widget);
        m_slots.pop_back();
    }
    while (m_slots.size() < count)
        m_slots.push_back(makeSlot(m_slots.size()));
    const int height = rowHeight(width());
    for (std::size_t position = 0; position < count; ++position) {
        Slot& slot = m_slots[position];
        const std::size_t index = first + position;
        show(slot, m_rows[index]);
        slot.index = index;
        const QRect geometry(0, static_cast<int>(index) * step, width(), height);
        if (slot.widget->geometry() != geometry)
            slot.widget->setGeometry(geometry);
    }
    if (first != m_first) {
        m_first = first;
        update();
    }
}

void HoldRowList::paintEvent(QPaintEvent* event) {
    // The hairline above every row but the first, inset as the group insets its own.
    const int step = pitch(width());
    if (m_rows.size() < 2 || step <= 0)
        return;
    QPainter painter(this);
    const QRect dirty = event->rect();
    const std::size_t from = std::max<std::size_t>(1, static_cast<std::size_t>(std::max(0, dirty.top()) / step));
    const std::size_t to = std::min(m_rows.size() - 1, static_cast<std::size_t>(std::max(0, dirty.bottom()) / step + 1));
    const QColor hairline = DesignPalette::hair2().resolve();
    for (std::size_t index = from; index <= to; ++index) {
        const int y = static_cast<int>(index) * step - rowPaddingV - 1;
        painter.fillRect(QRect(0, y, width(), 1), hairline);
    }
}

} // namespace oculant
