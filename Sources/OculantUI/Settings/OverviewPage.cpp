#include "OculantUI/Settings/OverviewPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Settings/OverviewContent.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QVBoxLayout>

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

    discardWidget(m_body);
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
                if (auto model = weak.lock())
                    OverviewContent::perform(*model, row);
            });
            shown->addControl(button);
            made->addRow(shown);
        }
        body->addWidget(made);
    };
    group(OverviewContent::rightNowEyebrow, content.rightNow, QStringLiteral("overviewRightNow"));
    if (!content.reasons.empty())
        group(OverviewContent::reasonsEyebrow, content.reasons, QStringLiteral("overviewReasons"));
    auto* line = new SettingsNote(QString::fromStdString(content.closedLidLine), DesignPalette::ink2(), m_body);
    line->setObjectName(QStringLiteral("overviewClosedLid"));
    body->addWidget(line);
    m_layout->addWidget(m_body);
}

} // namespace oculant
