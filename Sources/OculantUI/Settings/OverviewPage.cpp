#include "OculantUI/Settings/OverviewPage.h"

#include "OculantModel/AppModel.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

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
    const OverviewContent content = OverviewContent::make(*model);
    const bool sameRightNow =
        m_body && std::equal(m_rightNow.begin(), m_rightNow.end(), content.rightNow.begin(), content.rightNow.end(),
                             [](const ShownRow& shown, const OverviewContent::Row& row) { return sameKind(shown.row, row); });
    if (!sameRightNow || !followReasons(content.reasons)) {
        rebuild(content);
        return;
    }
    for (std::size_t index = 0; index < m_rightNow.size(); ++index)
        update(m_rightNow[index], content.rightNow[index]);
    if (m_closedLidLine->text() != QString::fromStdString(content.closedLidLine))
        m_closedLidLine->setText(QString::fromStdString(content.closedLidLine));
}

void OverviewPage::update(ShownRow& shown, const OverviewContent::Row& row) {
    // The widgets show `shown.row`: a row that stays the same (most of them at every tick of
    // the clock) is not read back from its labels.
    if (shown.row == row)
        return;
    shown.widget->setTitle(QString::fromStdString(row.title));
    shown.widget->setDetail(QString::fromStdString(row.detail));
    const QString title = QString::fromStdString(row.buttonTitle);
    if (shown.button->text() != title)
        shown.button->setText(title);
    shown.row = row;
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
    for (std::size_t index = 0; index < reasons.size(); ++index) {
        if (index < m_reasons.size())
            update(m_reasons[index], reasons[index]);
        else
            m_reasons.push_back(addRow(*m_reasonsGroup, reasons[index]));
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
    return {row, shown, button};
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
