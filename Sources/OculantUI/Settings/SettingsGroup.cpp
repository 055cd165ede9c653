#include "OculantUI/Settings/SettingsGroup.h"

#include "OculantModel/Settings/SettingsLayout.h"
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

namespace oculant {

using namespace SettingsLayout;

namespace {

// A column of rows, or a row's frame, that remembers its height for the last few widths. Qt's box
// layouts keep one width; laying out a scroll area asks its content at more than one (with and
// without the scroll bar), and each answer for a new width asks every row again, down to its
// labels. The remembered heights go whenever Qt drops its own (a row added, taken out, shown,
// hidden or changed in size): each such layout is its widget's own, which every change of a
// child widget invalidates directly. (The list of blocks is a nested layout, which Qt
// invalidates only when it lays the group out again, so it keeps Qt's single width.)
template <typename Box> class WidthMemo final : public Box {
public:
    using Box::Box;

    int heightForWidth(int width) const override { return heightsFor(width).height; }
    int minimumHeightForWidth(int width) const override { return heightsFor(width).minimum; }
    void invalidate() override {
        for (Heights& heights : m_memo)
            heights.width = -1;
        Box::invalidate();
    }

private:
    struct Heights {
        int width = -1;
        int height = -1;
        int minimum = -1;
    };

    const Heights& heightsFor(int width) const {
        for (const Heights& heights : m_memo)
            if (heights.width == width)
                return heights;
        Heights& heights = m_memo[m_next];
        m_next = (m_next + 1) % m_memo.size();
        heights.height = Box::heightForWidth(width);
        // The box layout's minimum asks this layout's height for the same width again, which
        // must find it here (its own cache then holds that width).
        heights.width = width;
        heights.minimum = -1;
        heights.minimum = Box::minimumHeightForWidth(width);
        return heights;
    }

    mutable std::array<Heights, 4> m_memo;
    mutable std::size_t m_next = 0;
};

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
    m_eyebrow = new SettingsText(eyebrow, eyebrowFont, DesignPalette::ink2(), this);
    m_eyebrow->setObjectName(QStringLiteral("settingsGroupEyebrow"));
    m_eyebrow->setWordWrap(false);
    m_eyebrow->setContentsMargins(groupPaddingH, eyebrowPaddingV, groupPaddingH, eyebrowPaddingV);
    m_eyebrow->setAccessibleDescription(QStringLiteral("heading"));
    layout->addWidget(m_eyebrow);
    // The rule under the eyebrow is painted; this keeps its point free.
    layout->addSpacing(1);

    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    layout->addLayout(m_rowsLayout);

    if (footer) {
        m_footer = new SettingsText(*footer, SettingsTheme::sans(11.5, DesignFont::Weight::regular),
                                    DesignPalette::ink2(), this);
        m_footer->setObjectName(QStringLiteral("settingsGroupFooter"));
        m_footer->setMargin(footerPadding);
        layout->addWidget(m_footer);
    }
}

QWidget* SettingsGroup::blockForNewRow() {
    if (!m_blocks.empty() && m_blocks.back()->layout()->count() < rowsPerBlock)
        return m_blocks.back();
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("settingsGroupBlock"));
    auto* blockLayout = new WidthMemo<QVBoxLayout>(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(0);
    m_rowsLayout->addWidget(block);
    m_blocks.push_back(block);
    return block;
}

void SettingsGroup::addRow(QWidget* row) {
    QWidget* block = blockForNewRow();
    auto* frame = new QWidget(block);
    frame->setObjectName(QStringLiteral("settingsGroupRow"));
    auto* frameLayout = new WidthMemo<QHBoxLayout>(frame);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(row);
    m_rows.push_back(frame);
    m_placed.push_back({});
    block->layout()->addWidget(frame);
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
        if (frame && std::find(m_rows.begin(), m_rows.end(), frame) != m_rows.end() &&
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
    QWidget* block = frame->parentWidget();
    m_rows.erase(m_rows.begin() + index);
    m_placed.erase(m_placed.begin() + index);
    block->layout()->removeWidget(frame);
    // The row goes on the next turn of the event loop (its own button may be what ended it),
    // and stays in the window until then: taking it out of the window at once would walk the
    // window's whole focus chain, every widget of every other row, for each row that goes.
    frame->hide();
    frame->deleteLater();
    if (block->layout()->count() == 0) {
        std::erase(m_blocks, block);
        m_rowsLayout->removeWidget(block);
        block->hide();
        block->deleteLater();
    }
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

void SettingsGroup::placeRows() {
    const auto placements = this->placements();
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        if (!placements[index])
            continue;
        QWidget* frame = m_rows[index];
        const RowPlacement& placement = *placements[index];
        // A lone row keeps its own width, unless it wants all there is (a settings row's label
        // column does).
        const QWidget* row = frame->layout()->itemAt(0)->widget();
        const bool expands = row && (row->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
        const Placed wanted{rowPaddingV + (placement.separatorAbove ? 1 : 0),
                            placement.stretched || expands ? Qt::Alignment() : Qt::AlignHCenter};
        if (m_placed[index] == wanted)
            continue;
        m_placed[index] = wanted;
        frame->layout()->setContentsMargins(groupPaddingH, wanted.top, groupPaddingH, rowPaddingV);
        frame->parentWidget()->layout()->setAlignment(frame, wanted.alignment);
    }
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
