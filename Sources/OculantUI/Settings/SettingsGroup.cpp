#include "OculantUI/Settings/SettingsGroup.h"

#include "OculantModel/Settings/SettingsLayout.h"
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace oculant {

using namespace SettingsLayout;

namespace {

// Whether `widget` was hidden on purpose (a note with nothing to say), not merely not shown yet.
bool hiddenOnPurpose(const QWidget* widget) {
    return widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->testAttribute(Qt::WA_WState_Hidden);
}

} // namespace

SettingsGroup::SettingsGroup(const QString& eyebrow, const std::optional<QString>& footer, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsGroup"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFont eyebrowFont = SettingsTheme::mono(10);
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    auto* heading = new SettingsText(eyebrow, eyebrowFont, DesignPalette::ink2(), this);
    // A rule's card is headed by the rule's name, which may be of any length.
    heading->setWordWrap(false);
    heading->setElides(true);
    m_eyebrow = heading;
    m_eyebrow->setObjectName(QStringLiteral("settingsGroupEyebrow"));
    m_eyebrow->setContentsMargins(groupPaddingH, eyebrowPaddingV, groupPaddingH, eyebrowPaddingV);
    m_eyebrow->setAccessibleDescription(QStringLiteral("heading"));
    layout->addWidget(m_eyebrow);
    // The rule under the eyebrow is painted; this keeps its point free.
    layout->addSpacing(1);

    // The rows sit in a widget of their own, so that a row taken out or hidden lays out this
    // column again at once, and the rows below it move up.
    m_rowsColumn = new QWidget(this);
    m_rowsColumn->setObjectName(QStringLiteral("settingsGroupRows"));
    m_rowsLayout = new QVBoxLayout(m_rowsColumn);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    layout->addWidget(m_rowsColumn);

    if (footer) {
        m_footer = new SettingsText(*footer, SettingsTheme::sans(11.5, DesignFont::Weight::regular),
                                    DesignPalette::ink2(), this);
        m_footer->setObjectName(QStringLiteral("settingsGroupFooter"));
        m_footer->setMargin(footerPadding);
        layout->addWidget(m_footer);
    }
}

void SettingsGroup::addRow(QWidget* row) {
    auto* frame = new QWidget(m_rowsColumn);
    frame->setObjectName(QStringLiteral("settingsGroupRow"));
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(row);
    m_rows.push_back(frame);
    m_rowsLayout->addWidget(frame);
    // A hidden row takes no place: its frame, padding and separator come and go with it.
    if (hiddenOnPurpose(row))
        frame->hide();
    row->installEventFilter(this);
    placeRows();
}

bool SettingsGroup::eventFilter(QObject* watched, QEvent* event) {
    const bool showing = event->type() == QEvent::ShowToParent;
    if (showing || event->type() == QEvent::HideToParent) {
        auto* row = static_cast<QWidget*>(watched);
        QWidget* frame = row->parentWidget();
        // A row that keeps its space while hidden keeps its frame as well.
        const bool keepsSpace = !showing && row->sizePolicy().retainSizeWhenHidden();
        if (frame && !keepsSpace && std::find(m_rows.begin(), m_rows.end(), frame) != m_rows.end() &&
            hiddenOnPurpose(frame) == showing) {
            frame->setVisible(showing);
            placeRows();
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsGroup::removeRow(int index) {
    QWidget* frame = m_rows.at(static_cast<std::size_t>(index));
    m_rows.erase(m_rows.begin() + index);
    m_rowsLayout->removeWidget(frame);
    // The row goes on the next turn of the event loop (its own button may be what ended it),
    // and stays in the window until then: taking it out of the window at once would walk the
    // window's whole focus chain, every widget of every other row, for each row that goes.
    frame->hide();
    frame->deleteLater();
    placeRows();
}

// Separators and widths follow the rows that are shown; a hidden row keeps what it had.
std::vector<std::optional<RowPlacement>> SettingsGroup::placements() const {
    std::size_t shown = 0;
    for (const QWidget* frame : m_rows)
        shown += hiddenOnPurpose(frame) ? 0 : 1;
    const auto placed = groupRows(shown);
    std::vector<std::optional<RowPlacement>> result;
    std::size_t next = 0;
    for (const QWidget* frame : m_rows)
        result.push_back(hiddenOnPurpose(frame) ? std::nullopt : std::optional<RowPlacement>(placed[next++]));
    return result;
}

// The rows column holds exactly the frames of `m_rows`, in the same order, so a frame's layout
// item is found by its index; looking each one up by widget would make placing the rows of a
// long group (the Overview's, a row per hold) take time in the square of their number.
void SettingsGroup::placeRows() {
    const auto placements = this->placements();
    bool realigned = false;
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        if (!placements[index])
            continue;
        QWidget* frame = m_rows[index];
        const RowPlacement& placement = *placements[index];
        // A lone row keeps its own width, unless it wants all there is (a settings row's label
        // column does).
        const QWidget* row = frame->layout()->itemAt(0)->widget();
        const bool expands = row && (row->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
        const int top = rowPaddingV + (placement.separatorAbove ? 1 : 0);
        frame->layout()->setContentsMargins(groupPaddingH, top, groupPaddingH, rowPaddingV);
        QLayoutItem* item = m_rowsLayout->itemAt(static_cast<int>(index));
        const Qt::Alignment alignment = placement.stretched || expands ? Qt::Alignment() : Qt::AlignHCenter;
        if (item->alignment() != alignment) {
            item->setAlignment(alignment);
            realigned = true;
        }
    }
    if (realigned)
        m_rowsLayout->invalidate();
}

std::vector<QLine> SettingsGroup::separatorLines() const {
    std::vector<QLine> lines;
    const auto placements = this->placements();
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        if (!placements[index] || !placements[index]->separatorAbove)
            continue;
        const int y = m_rows[index]->mapTo(this, QPoint(0, 0)).y();
        lines.emplace_back(separatorInset, y, width() - separatorInset - 1, y);
    }
    return lines;
}

void SettingsGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(shape, DesignPalette::surface().resolve());

    painter.setRenderHint(QPainter::Antialiasing, false);
    const int ruleY = m_eyebrow->geometry().bottom() + 1;
    painter.fillRect(QRect(0, ruleY, width(), 1), DesignPalette::hair().resolve());
    for (const QLine& line : separatorLines())
        painter.fillRect(QRect(line.x1(), line.y1(), line.x2() - line.x1() + 1, 1), DesignPalette::hair2().resolve());

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(DesignPalette::hair().resolve(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace oculant
