#include "OculantUI/Settings/OverviewPage.h"

#include "OculantModel/AppModel.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QVBoxLayout>

#include <algorithm>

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

// The same rows doing the same things: only their texts may differ.
bool sameRows(const std::vector<OverviewContent::Row>& a, const std::vector<OverviewContent::Row>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.action == y.action && x.holdID == y.holdID && x.prominent == y.prominent;
    });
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
    if (m_shown && sameRows(m_shown->rightNow, content.rightNow) && sameRows(m_shown->reasons, content.reasons))
        updateTexts(content);
    else
        rebuild(content);
    m_shown = content;
}

void OverviewPage::updateTexts(const OverviewContent& content) {
    std::size_t index = 0;
    for (const auto* rows : {&content.rightNow, &content.reasons})
        for (const auto& row : *rows) {
            m_rows[index]->setTitle(QString::fromStdString(row.title));
            m_rows[index]->setDetail(QString::fromStdString(row.detail));
            m_buttons[index]->setText(QString::fromStdString(row.buttonTitle));
            ++index;
        }
    m_closedLidLine->setText(QString::fromStdString(content.closedLidLine));
}

void OverviewPage::rebuild(const OverviewContent& content) {
    discardWidget(m_body);
    m_rows.clear();
    m_buttons.clear();
    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(18);

    auto group = [&](const char* eyebrow, const std::vector<OverviewContent::Row>& rows, const QString& name) {
        auto* made = new SettingsGroup(QString::fromUtf8(eyebrow), std::nullopt, m_body);
        made->setObjectName(name);
        for (const auto& row : rows) {
            auto* shown = new SettingsRow(QString::fromStdString(row.title), QString::fromStdString(row.detail));
            auto* button = settingsButton(QString::fromStdString(row.buttonTitle), row.prominent,
                                          objectNameFor(row.action));
            if (row.holdID)
                button->setProperty("holdID", QString::fromStdString(row.holdID->string()));
            std::weak_ptr<AppModel> weak = m_model;
            connect(button, &QPushButton::clicked, this, [weak, row] {
                if (auto target = weak.lock())
                    OverviewContent::perform(*target, row);
            });
            shown->addControl(button);
            made->addRow(shown);
            m_rows.push_back(shown);
            m_buttons.push_back(button);
        }
        body->addWidget(made);
    };
    group(OverviewContent::rightNowEyebrow, content.rightNow, QStringLiteral("overviewRightNow"));
    if (!content.reasons.empty())
        group(OverviewContent::reasonsEyebrow, content.reasons, QStringLiteral("overviewReasons"));
    m_closedLidLine = new SettingsNote(QString::fromStdString(content.closedLidLine), DesignPalette::ink2(), m_body);
    m_closedLidLine->setObjectName(QStringLiteral("overviewClosedLid"));
    body->addWidget(m_closedLidLine);
    m_layout->addWidget(m_body);
}

} // namespace oculant
