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

// A row's detail stays on one line, shortened to the row's width.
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
    // A title as a row shows it: the row's own title, wrapping.
    auto* title = new SettingsRow(QString(), std::nullopt, this);
    title->setObjectName(QStringLiteral("holdRowTitleMeasure"));
    title->hide();
    m_titleMeasure = title->titleLabel();
    m_titleMeasure->setObjectName(QString());
    title->findChild<QLabel*>(QStringLiteral("settingsRowDetail"))->setObjectName(QString());
}

void HoldRowList::setRows(const std::vector<OverviewContent::Row>& rows) {
    // Only new titles, or rows that came or went, change the rows' heights.
    const bool measured = rows.size() != m_rows.size() ||
                          !std::equal(rows.begin(), rows.end(), m_rows.begin(),
                                      [](const OverviewContent::Row& a, const OverviewContent::Row& b) {
                                          return a.title == b.title;
                                      });
    m_rows = rows;
    if (measured) {
        m_topsWidth = -1;
        m_advances.clear();
        updateGeometry();
    }
    // Rows that came, went or grew move the others: place them now, and again once the layout
    // has given the list its new height.
    place();
    if (measured)
        placeSoon();
}

std::vector<std::pair<std::size_t, SettingsRow*>> HoldRowList::madeRows() const {
    std::vector<std::pair<std::size_t, SettingsRow*>> made;
    for (const Slot& slot : m_slots)
        if (slot.index)
            made.emplace_back(*slot.index, slot.widget);
    return made;
}

int HoldRowList::labelWidth(int width) const {
    const int controls = m_measure->controls()->sizeHint().width();
    const bool sideBySide = rowArrangement(width, controls) == RowArrangement::sideBySide;
    return std::max(1, sideBySide ? width - labelControlsSpacing - controls : width);
}

// As a settings row places its texts and its button: side by side where they fit, the texts
// over the button where they do not. Laying out a wrapped title is dear (a page may list
// thousands of long labels), so only the rows in view are laid out (measureExactly); the others
// count the lines their title's width fills, which a row in view then corrects.
int HoldRowList::measureRow(int width, std::size_t index) const {
    const QSize controls = m_measure->controls()->sizeHint();
    const bool sideBySide = rowArrangement(width, controls.width()) == RowArrangement::sideBySide;
    const int label = labelWidth(width);
    const int oneLine = m_measure->titleLabel()->sizeHint().height();
    int titleHeight = oneLine;
    const int room = std::max(1, label - m_titleMeasure->margin() * 2);
    if (m_advances[index] > room) {
        const auto exact = m_exactWidth == label ? m_exactHeights.find(m_rows[index].title) : m_exactHeights.end();
        if (exact != m_exactHeights.end()) {
            titleHeight = exact->second;
        } else {
            const int lines = (m_advances[index] + room - 1) / room;
            titleHeight = oneLine + (lines - 1) * m_titleMeasure->fontMetrics().lineSpacing();
        }
    }
    const int labels = titleHeight + labelLineSpacing + m_measure->detailLabel()->sizeHint().height();
    const int height = sideBySide ? std::max(labels, controls.height()) : labels + stackedSpacing + controls.height();
    return std::max(rowMinimumHeight, height);
}

bool HoldRowList::measureExactly(int width, std::size_t first, std::size_t count) {
    const int label = labelWidth(width);
    if (m_exactWidth != label) {
        m_exactHeights.clear();
        m_exactWidth = label;
    }
    const int room = std::max(1, label - m_titleMeasure->margin() * 2);
    bool changed = false;
    for (std::size_t index = first; index < first + count; ++index) {
        const std::string& title = m_rows[index].title;
        if (m_advances[index] <= room || m_exactHeights.contains(title))
            continue;
        const int estimated = measureRow(width, index);
        m_titleMeasure->setText(QString::fromStdString(title));
        m_exactHeights.emplace(title, std::max(m_measure->titleLabel()->sizeHint().height(),
                                               m_titleMeasure->heightForWidth(label)));
        changed = changed || measureRow(width, index) != estimated;
    }
    return changed;
}

const std::vector<int>& HoldRowList::tops(int width) const {
    if (m_topsWidth == width && m_tops.size() == m_rows.size() + 1)
        return m_tops;
    if (m_advances.size() != m_rows.size()) {
        m_advances.clear();
        m_advances.reserve(m_rows.size());
        const QFontMetrics metrics = m_titleMeasure->fontMetrics();
        for (const OverviewContent::Row& row : m_rows)
            m_advances.push_back(metrics.horizontalAdvance(QString::fromStdString(row.title)));
    }
    m_tops.assign(1, 0);
    m_tops.reserve(m_rows.size() + 1);
    for (std::size_t index = 0; index < m_rows.size(); ++index)
        m_tops.push_back(m_tops.back() + measureRow(width, index) + rowGap);
    m_topsWidth = width;
    return m_tops;
}

int HoldRowList::rowHeight(int width, std::size_t index) const {
    const std::vector<int>& known = tops(width);
    return known[index + 1] - known[index] - rowGap;
}

int HoldRowList::heightForWidth(int width) const {
    if (m_rows.empty())
        return 0;
    return tops(width).back() - rowGap;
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
    std::size_t first = 0;
    std::size_t count = 0;
    if (!band.isEmpty() && !m_rows.empty()) {
        const std::vector<int>& known = tops(width());
        // The first row whose bottom is in view (the view may begin in the gap under a row),
        // and the last whose top is.
        const auto below = std::upper_bound(known.begin() + 1, known.end(), band.top() + rowGap);
        const std::size_t top = static_cast<std::size_t>(below - known.begin()) - 1;
        const auto past = std::upper_bound(known.begin(), known.end() - 1, band.bottom());
        const std::size_t end = static_cast<std::size_t>(past - known.begin());
        if (top < end) {
            first = top;
            count = end - top;
        }
    }
    // The rows in view are laid out exactly; one that differs from its estimate moves those
    // after it, and the list's height.
    if (count > 0 && measureExactly(width(), first, count)) {
        m_topsWidth = -1;
        updateGeometry();
        placeSoon();
    }
    // The rows out of view go at once, so that what the list holds is what it shows.
    while (m_slots.size() > count) {
        discardWidget(m_slots.back().widget);
        m_slots.pop_back();
    }
    while (m_slots.size() < count)
        m_slots.push_back(makeSlot(m_slots.size()));
    for (std::size_t position = 0; position < count; ++position) {
        Slot& slot = m_slots[position];
        const std::size_t index = first + position;
        show(slot, m_rows[index]);
        slot.index = index;
        const QRect geometry(0, tops(width())[index], width(), rowHeight(width(), index));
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
    if (m_rows.size() < 2)
        return;
    QPainter painter(this);
    const QRect dirty = event->rect();
    const std::vector<int>& known = tops(width());
    const QColor hairline = DesignPalette::hair2().resolve();
    for (std::size_t index = 1; index < m_rows.size(); ++index) {
        const int y = known[index] - rowPaddingV - 1;
        if (y > dirty.bottom())
            break;
        if (y >= dirty.top())
            painter.fillRect(QRect(0, y, width(), 1), hairline);
    }
}

} // namespace oculant
