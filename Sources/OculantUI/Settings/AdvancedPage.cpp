/*
 * Builds the Advanced page's diagnostics rows from AdvancedContent, and fills their values from
 * the model on each refresh. The export button asks for a save location and hands it to
 * AdvancedContent. The model is held weakly, so both refresh and the export do nothing once it is
 * gone.
 */
#include "OculantUI/Settings/AdvancedPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Settings/AdvancedContent.h"
#include "OculantUI/Settings/FilePicking.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QPointer>
#include <QVBoxLayout>

namespace oculant {

namespace {

// Object names of the value labels, by row index; there must be one for each row
// AdvancedContent::rows gives.
const char* const valueNames[] = {"advancedAssertions", "advancedPowerSource", "advancedBattery"};

} // namespace

AdvancedPage::AdvancedPage(std::weak_ptr<AppModel> model, std::shared_ptr<FilePicking> picker, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)), m_picker(std::move(picker)) {
    setObjectName(QStringLiteral("advancedPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new SettingsGroup(QString::fromUtf8(AdvancedContent::eyebrow), std::nullopt, this);
    group->setObjectName(QStringLiteral("advancedDiagnostics"));
    // Rows taken with empty inputs supply only the titles and the count. The values arrive from
    // the model in refresh, which indexes m_values by the same position.
    const auto rows = AdvancedContent::rows({}, {});
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto* row = new SettingsRow(QString::fromStdString(rows[index].title));
        // The assertion types are read and copied as they stand.
        const bool types = index == 0;
        auto* value = new SettingsText({}, types ? SettingsTheme::mono(11) : SettingsTheme::sans(13),
                                       DesignPalette::ink(), nullptr);
        value->setObjectName(QString::fromLatin1(valueNames[index]));
        value->setWordWrap(false);
        if (types)
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // m_values keeps the rows' order, which refresh relies on.
        m_values.push_back(value);
        row->addControl(value);
        group->addRow(row);
    }
    auto* exportRow = new SettingsRow(QString::fromUtf8(AdvancedContent::exportTitle),
                                      QString::fromUtf8(AdvancedContent::exportDetail));
    auto* exporting =
        settingsButton(QString::fromUtf8(AdvancedContent::exportButtonTitle), false, QStringLiteral("advancedExport"));
    connect(exporting, &QPushButton::clicked, this, [this] { exportDiagnostics(); });
    exportRow->addControl(exporting);
    group->addRow(exportRow);
    layout->addWidget(group);
    refresh();
}

void AdvancedPage::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    const auto rows = AdvancedContent::rows(*model);
    for (std::size_t index = 0; index < rows.size(); ++index)
        if (m_values[index]->text() != QString::fromStdString(rows[index].value))
            m_values[index]->setText(QString::fromStdString(rows[index].value));
}

void AdvancedPage::exportDiagnostics() {
    if (!m_picker)
        return;
    FilePickerRequest request;
    request.mode = FilePickerRequest::Mode::save;
    request.proposedName = QString::fromUtf8(AdvancedContent::exportFileName);
    std::weak_ptr<AppModel> weak = m_model;
    // The callback captures a weak model rather than the page, so it may run after the page is
    // gone and still export only while the model lives.
    m_picker->pick(window(), std::move(request), [weak](std::optional<std::filesystem::path> chosen) {
        if (!chosen)
            return; // cancelled: no trace
        if (auto owner = weak.lock())
            AdvancedContent::exportDiagnostics(*owner, *chosen);
    });
}

} // namespace oculant
