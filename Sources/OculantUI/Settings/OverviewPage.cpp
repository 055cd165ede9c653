#include "OculantUI/Settings/OverviewPage.h"

#include "OculantModel/AppModel.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QHideEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace oculant {

namespace {

QString objectNameFor(OverviewContent::Action action) {
    switch (action) {
    case OverviewContent::Action::toggle:
        return QStringLiteral("overviewToggle");
    case OverviewContent::Action::resumeAutomation:
        return QStringLiteral("overviewResumeAutomation");
    case OverviewContent::Action::stopHold:
        return QStringLiteral("overviewStopHold");
    }
    return {};
}

bool sameKind(const OverviewContent::Row& a, const OverviewContent::Row& b) {
    return a.action == b.action && a.holdID == b.holdID && a.prominent == b.prominent;
}

} // namespace

OverviewPage::OverviewPage(std::weak_ptr<AppModel> model, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("overviewPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    refresh();
}

void OverviewPage::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    watchScrollArea();
    // Most ticks of the clock change no text on the page.
    if (m_body && m_content.readsTheSame(*model))
        return;
    OverviewContent::fill(*model, m_content);
    const OverviewContent& content = m_content;
    const bool sameRightNow =
        m_body && std::equal(m_rightNow.begin(), m_rightNow.end(), content.rightNow.begin(), content.rightNow.end(),
                             [](const ShownRow& shown, const OverviewContent::Row& row) { return sameKind(shown.row, row); });
    if (!sameRightNow || !followReasons(content.reasons)) {
        rebuild(content);
        return;
    }
    for (std::size_t index = 0; index < m_rightNow.size(); ++index)
        update(m_rightNow[index], content.rightNow[index], std::nullopt);
    // Rows that came, went or changed height move the others: once they are placed, those
    // now in view take their texts.
    if (std::exchange(m_rowsChanged, false))
        takePendingInViewSoon();
    if (m_closedLidLine->text() != QString::fromStdString(content.closedLidLine))
        m_closedLidLine->setText(QString::fromStdString(content.closedLidLine));
}

void OverviewPage::resizeEvent(QResizeEvent* event) {
    SettingsPageView::resizeEvent(event);
    // Rows came and went, or the width changed: others may have moved into view.
    takePendingInViewSoon();
}

void OverviewPage::showEvent(QShowEvent* event) {
    SettingsPageView::showEvent(event);
    m_clockWatch.start(m_model.lock(), &OverviewContent::changesAt);
}

void OverviewPage::hideEvent(QHideEvent* event) {
    m_clockWatch.stop();
    SettingsPageView::hideEvent(event);
}

void OverviewPage::watchScrollArea() {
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
    // Scrolling, and a taller or shorter window, bring other rows into view.
    auto* bar = m_scrollArea->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { takePendingInView(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this] { takePendingInViewSoon(); });
}

std::optional<QRect> OverviewPage::visibleBand() const {
    if (!m_scrollArea || !isVisible())
        return std::nullopt;
    const QWidget* viewport = m_scrollArea->viewport();
    if (!viewport->isAncestorOf(this))
        return std::nullopt;
    return QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
}

bool OverviewPage::inView(const QWidget& widget, const std::optional<QRect>& band, const QWidget& page) {
    return !band || QRect(widget.mapTo(&page, QPoint(0, 0)), widget.size()).intersects(*band);
}

void OverviewPage::takePendingInView() {
    const auto band = visibleBand();
    for (auto& shown : m_reasons) {
        if (shown.pending && inView(*shown.widget, band, *this))
            apply(shown, *shown.pending);
    }
}

void OverviewPage::takePendingInViewSoon() {
    if (m_checkQueued || std::none_of(m_reasons.begin(), m_reasons.end(),
                                      [](const ShownRow& shown) { return shown.pending.has_value(); }))
        return;
    m_checkQueued = true;
    // After the layout that is placing the rows now (its requests are queued before this).
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_checkQueued = false;
            takePendingInView();
        },
        Qt::QueuedConnection);
}

void OverviewPage::update(ShownRow& shown, const OverviewContent::Row& row,
                          const std::optional<QRect>& band) {
    // The widgets show `shown.row`: a row that stays the same (most of them at every tick of
    // the clock) is not read back from its labels.
    if (shown.row == row) {
        shown.pending.reset();
        return;
    }
    if (shown.pending && *shown.pending == row)
        return; // still waiting to be seen
    if (!inView(*shown.widget, band, *this)) {
        shown.pending = row;
        return;
    }
    apply(shown, row);
}

void OverviewPage::apply(ShownRow& shown, const OverviewContent::Row& row) {
    // `row` may be the pending one: it is let go last.
    m_rowsChanged = true;
    shown.widget->setTitle(QString::fromStdString(row.title));
    shown.widget->setDetail(QString::fromStdString(row.detail));
    const QString title = QString::fromStdString(row.buttonTitle);
    if (shown.button->text() != title)
        shown.button->setText(title);
    shown.row = row;
    shown.pending.reset();
}

void OverviewPage::dropEndedReasons(const std::vector<OverviewContent::Row>& reasons) {
    std::unordered_set<UUID> staying;
    staying.reserve(reasons.size());
    bool anyWithoutID = false;
    for (const auto& row : reasons) {
        if (row.holdID)
            staying.insert(*row.holdID);
        else
            anyWithoutID = true;
    }
    for (std::size_t index = m_reasons.size(); index-- > 0;) {
        const auto& id = m_reasons[index].row.holdID;
        if (!(id ? staying.contains(*id) : anyWithoutID)) {
            m_reasonsGroup->removeRow(static_cast<int>(index));
            m_rowsChanged = true;
            m_reasons.erase(m_reasons.begin() + static_cast<long>(index));
        }
    }
}

bool OverviewPage::followReasons(const std::vector<OverviewContent::Row>& reasons) {
    // The rows of holds that ended go. Usually none did: the rows shown lead the new list.
    const bool noneEnded = reasons.size() >= m_reasons.size() &&
                           std::equal(m_reasons.begin(), m_reasons.end(), reasons.begin(),
                                      [](const ShownRow& shown, const OverviewContent::Row& row) {
                                          return shown.row.holdID == row.holdID;
                                      });
    if (!noneEnded)
        dropEndedReasons(reasons);
    // The rest must lead the new list in the same order; new holds follow them.
    if (reasons.size() < m_reasons.size())
        return false;
    for (std::size_t index = 0; index < m_reasons.size(); ++index)
        if (!sameKind(m_reasons[index].row, reasons[index]))
            return false;
    if (reasons.empty()) {
        discardWidget(m_reasonsGroup);
        m_reasonsGroup = nullptr;
        return true;
    }
    if (!m_reasonsGroup) {
        m_reasonsGroup = new SettingsGroup(QString::fromUtf8(OverviewContent::reasonsEyebrow), std::nullopt, m_body);
        m_reasonsGroup->setObjectName(QStringLiteral("overviewReasons"));
        m_bodyLayout->insertWidget(1, m_reasonsGroup);
    }
    const auto band = visibleBand();
    for (std::size_t index = 0; index < reasons.size(); ++index) {
        if (index < m_reasons.size())
            update(m_reasons[index], reasons[index], band);
        else {
            m_reasons.push_back(addRow(*m_reasonsGroup, reasons[index]));
            m_rowsChanged = true;
        }
    }
    return true;
}

OverviewPage::ShownRow OverviewPage::addRow(SettingsGroup& group, const OverviewContent::Row& row) {
    auto* shown = new SettingsRow(QString::fromStdString(row.title), QString::fromStdString(row.detail));
    auto* button = settingsButton(QString::fromStdString(row.buttonTitle), row.prominent, objectNameFor(row.action));
    if (row.holdID)
        button->setProperty("holdID", QString::fromStdString(row.holdID->string()));
    std::weak_ptr<AppModel> weak = m_model;
    // The action is fixed per row: a row that would act otherwise is a new row.
    connect(button, &QPushButton::clicked, this, [weak, row] {
        if (auto target = weak.lock())
            OverviewContent::perform(*target, row);
    });
    shown->addControl(button);
    group.addRow(shown);
    return {row, shown, button, std::nullopt};
}

void OverviewPage::rebuild(const OverviewContent& content) {
    discardWidget(m_body);
    m_rightNow.clear();
    m_reasons.clear();
    m_reasonsGroup = nullptr;
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(18);

    auto* rightNow = new SettingsGroup(QString::fromUtf8(OverviewContent::rightNowEyebrow), std::nullopt, m_body);
    rightNow->setObjectName(QStringLiteral("overviewRightNow"));
    for (const auto& row : content.rightNow)
        m_rightNow.push_back(addRow(*rightNow, row));
    m_bodyLayout->addWidget(rightNow);
    m_closedLidLine = new SettingsNote(QString::fromStdString(content.closedLidLine), DesignPalette::ink2(), m_body);
    m_closedLidLine->setObjectName(QStringLiteral("overviewClosedLid"));
    m_bodyLayout->addWidget(m_closedLidLine);
    followReasons(content.reasons);
    m_layout->addWidget(m_body);
}

} // namespace oculant
