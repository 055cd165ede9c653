/*
 * Builds one settings group whose row holds an Export button and an Import button. Export takes a
 * snapshot of the model's profile and hands it to the file picker's callback, which writes it.
 * Import asks the picker for a file, has SettingsTransfer read it and, when that yields a
 * PendingImport, keeps it in m_pending and opens a SettingsProfilePreview over it. The model is
 * held weakly, so each step locks it and stops when it is gone. m_pending is set from present()
 * until the preview's finished signal, and while it is set a click on Import does nothing. Each
 * ModelSignals::changed re-runs refresh(), which enables Import according to importEnabled.
 */
#include "OculantUI/Settings/SettingsTransferSection.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Settings/SettingsTransfer.h"
#include "OculantUI/ModelSignals.h"
#include "OculantUI/Settings/FilePicking.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsProfilePreview.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace oculant {

namespace {

// Export's save request and Import's open request both use this single JSON filter.
const QStringList jsonFiles{QStringLiteral("JSON (*.json)")};

} // namespace

SettingsTransferSection::SettingsTransferSection(const std::shared_ptr<AppModel>& model,
                                                 std::shared_ptr<FilePicking> picker,
                                                 std::function<void(QDialog*)> presentSheet, QWidget* parent)
    : QWidget(parent), m_model(model), m_picker(std::move(picker)), m_presentSheet(std::move(presentSheet)),
      m_signals(std::make_unique<ModelSignals>(model)) {
    setObjectName(QStringLiteral("settingsTransfer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new SettingsGroup(QString::fromUtf8(SettingsTransfer::eyebrow), std::nullopt, this);
    group->setObjectName(QStringLiteral("settingsTransferGroup"));
    auto* row = new SettingsRow(QString::fromUtf8(SettingsTransfer::rowTitle), QString::fromUtf8(SettingsTransfer::rowDetail));
    auto* exportButton =
        settingsButton(QString::fromUtf8(SettingsTransfer::exportTitle), false, QStringLiteral("settingsExport"));
    connect(exportButton, &QPushButton::clicked, this, [this] { exportPreferences(); });
    m_import = settingsButton(QString::fromUtf8(SettingsTransfer::importTitle), false, QStringLiteral("settingsImport"));
    connect(m_import, &QPushButton::clicked, this, [this] { importPreferences(); });
    row->addControl(exportButton);
    row->addControl(m_import);
    group->addRow(row);
    layout->addWidget(group);

    connect(m_signals.get(), &ModelSignals::changed, this, [this] { refresh(); });
    // Runs once here so that the Import button's enabled state is right before the model first
    // changes.
    refresh();
}

SettingsTransferSection::~SettingsTransferSection() {
    // The preview belongs to the window; it does not outlive the group that presented it.
    if (m_preview)
        delete m_preview.data();
}

void SettingsTransferSection::refresh() {
    // Once the model is gone, the button keeps whatever state it last had.
    if (auto model = m_model.lock())
        m_import->setEnabled(SettingsTransfer::importEnabled(*model));
}

void SettingsTransferSection::exportPreferences() {
    auto model = m_model.lock();
    if (!model || !m_picker)
        return;
    // The settings at the moment of the click; later changes do not reach this export.
    SettingsProfile profile = SettingsTransfer::exportedProfile(*model);
    FilePickerRequest request{FilePickerRequest::Mode::save, QStringLiteral("Export Preferences"),
                              QString::fromUtf8(SettingsProfile::proposedFileName.data(),
                                                static_cast<qsizetype>(SettingsProfile::proposedFileName.size())),
                              jsonFiles};
    m_picker->pick(window(), std::move(request),
                   [weak = m_model, profile = std::move(profile)](std::optional<std::filesystem::path> file) {
                       auto target = weak.lock();
                       if (target && file)
                           SettingsTransfer::exportProfile(*target, profile, *file);
                   });
}

void SettingsTransferSection::importPreferences() {
    if (!m_picker || m_pending)
        return;
    FilePickerRequest request{FilePickerRequest::Mode::open, QStringLiteral("Import Preferences"), QString(), jsonFiles};
    // The picker may answer after this section is deleted, so the callback checks the QPointer
    // before it touches any member.
    QPointer<SettingsTransferSection> self(this);
    m_picker->pick(window(), std::move(request), [self](std::optional<std::filesystem::path> file) {
        if (!self || !file)
            return;
        auto model = self->m_model.lock();
        if (!model)
            return;
        // Only a returned PendingImport opens a preview; an empty result presents nothing.
        if (auto pending = SettingsTransfer::importProfile(*model, *file))
            self->present(std::move(*pending));
    });
}

void SettingsTransferSection::present(PendingImport pending) {
    auto model = m_model.lock();
    // A second import is dropped while a preview is still open. m_preview is a QPointer, so it
    // becomes null once the preview is deleted.
    if (!model || m_preview)
        return;
    // The preview is built from m_pending->profile, and that profile stays alive until finished
    // resets m_pending.
    m_pending = std::make_unique<PendingImport>(std::move(pending));
    auto* preview = new SettingsProfilePreview(model, m_pending->profile);
    m_preview = preview;
    // Apply, Cancel, Escape and the window closing its sheets all end the import.
    connect(preview, &QDialog::finished, this, [this] { m_pending.reset(); });
    openSheet(preview, m_presentSheet, this);
}

} // namespace oculant
