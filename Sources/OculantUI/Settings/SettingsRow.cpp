/*
 * Builds one settings row from a label column (a title over a detail line that is hidden while
 * empty) and a box of trailing controls, placed side by side or stacked. heightForWidth predicts
 * the height for any width from the arrangement that width would get, without changing the layout.
 * Only arrange changes the layout's direction, spacing and alignments, and resizeEvent calls it
 * with each new width. setTitle and setDetail touch a label only when its text differs.
 */
#include "OculantUI/Settings/SettingsRow.h"

#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace oculant {

using namespace SettingsLayout;

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& detail, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsRow"));
    setMinimumHeight(rowMinimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_labelColumn = new QWidget(this);
    m_labelColumn->setObjectName(QStringLiteral("settingsRowLabel"));
    auto* labels = new QVBoxLayout(m_labelColumn);
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setSpacing(labelLineSpacing);
    m_title = new SettingsText(title, SettingsTheme::sans(13, DesignFont::Weight::regular), DesignPalette::ink(),
                               m_labelColumn);
    m_title->setObjectName(QStringLiteral("settingsRowTitle"));
    labels->addWidget(m_title);
    m_detail = new SettingsText(QString(), SettingsTheme::sans(11.5, DesignFont::Weight::regular), DesignPalette::ink2(),
                                m_labelColumn);
    m_detail->setObjectName(QStringLiteral("settingsRowDetail"));
    m_detail->hide();
    labels->addWidget(m_detail);
    // The detail label starts empty and hidden, and setDetail returns early on equal text, so an
    // absent or empty detail leaves the line hidden and any other text shows it.
    setDetail(detail.value_or(QString()));
    m_labelColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("settingsRowControls"));
    m_controlsLayout = new QHBoxLayout(m_controls);
    m_controlsLayout->setContentsMargins(0, 0, 0, 0);
    m_controlsLayout->setSpacing(controlsSpacing);
    // The controls keep their hinted width, and the label column, with stretch 1, takes whatever
    // width is left.
    m_controls->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(labelControlsSpacing);
    m_layout->addWidget(m_labelColumn, 1, Qt::AlignVCenter);
    m_layout->addWidget(m_controls, 0, Qt::AlignVCenter);
}

// Only a real change touches the label: every change lays the page out again.
void SettingsRow::setTitle(const QString& title) {
    if (m_title->text() != title)
        m_title->setText(title);
}

void SettingsRow::setDetail(const QString& detail) {
    if (m_detail->text() == detail)
        return;
    m_detail->setText(detail);
    // A hidden detail takes no height or spacing in the label column.
    m_detail->setHidden(detail.isEmpty());
}

QLabel* SettingsRow::detailLabel() const { return m_detail->text().isEmpty() ? nullptr : m_detail; }

void SettingsRow::addControl(QWidget* control) {
    m_controlsLayout->addWidget(control, 0, Qt::AlignVCenter);
    // A new control widens the controls' hint, which can move the width at which the row stacks,
    // so the enclosing layout is told to ask again.
    updateGeometry();
}

void SettingsRow::arrange(int width) {
    const RowArrangement wanted = rowArrangement(width, m_controls->sizeHint().width());
    // Resizes that keep the row on the same side of the threshold leave the layout untouched.
    if (wanted == m_arrangement)
        return;
    m_arrangement = wanted;
    if (wanted == RowArrangement::sideBySide) {
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->setSpacing(labelControlsSpacing);
        m_layout->setAlignment(m_labelColumn, Qt::AlignVCenter);
        m_layout->setAlignment(m_controls, Qt::AlignVCenter);
    } else {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->setSpacing(stackedSpacing);
        // With no alignment the label column fills the row's width; the controls sit at the left
        // below it.
        m_layout->setAlignment(m_labelColumn, {});
        m_layout->setAlignment(m_controls, Qt::AlignLeft);
    }
}

// The height depends on the arrangement this width gets. It is worked out without arranging
// the row: layouts ask at trial widths too, and each change of direction would throw away the
// cached heights of the row and of every layout around it (on a page of many rows, every
// relayout would lay out each label's text again). The row is arranged when it is resized.
int SettingsRow::heightForWidth(int width) const {
    const QSize controls = m_controls->sizeHint();
    const RowArrangement wanted = rowArrangement(width, controls.width());
    const auto labelHeight = [this](int labelWidth) {
        const int height = m_labelColumn->heightForWidth(labelWidth);
        // A negative height means the column has no height-for-width, so its hinted height is
        // used.
        return height >= 0 ? height : m_labelColumn->sizeHint().height();
    };
    int height = 0;
    // The layout's own answer holds only for the arrangement it already has. For the other
    // arrangement the height is worked out by hand: side by side at width 500 with controls 120
    // wide, the label gets 500 − labelControlsSpacing − 120 and the taller of label and controls
    // wins.
    if (wanted == m_arrangement)
        height = m_layout->totalHeightForWidth(width);
    else if (wanted == RowArrangement::sideBySide)
        height = std::max(labelHeight(std::max(1, width - labelControlsSpacing - controls.width())),
                          controls.height());
    else
        height = labelHeight(width) + stackedSpacing + controls.height();
    // Matches the minimum height set in the constructor.
    return std::max(rowMinimumHeight, height);
}

void SettingsRow::resizeEvent(QResizeEvent* event) {
    // The arrangement follows each real width here, since heightForWidth never changes it.
    arrange(event->size().width());
    QWidget::resizeEvent(event);
}

} // namespace oculant
