#pragma once

#include "OculantUI/Settings/SettingsProfilePreview.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QDialog;
class QPushButton;

namespace oculant {

class AppModel;
class FilePicking;
class ModelSignals;
struct PendingImport;

// The "PREFERENCES FILE" group: "Export…" writes the timer and appearance preferences to a file
// the user names; "Import…" reads one and, when it is valid, presents the import preview as a
// sheet. Results and failures go to the model's message. Follows the model by itself.
class SettingsTransferSection final : public QWidget {
    Q_OBJECT
public:
    // `presentSheet` opens the preview as a sheet of the window; without it the preview opens
    // by itself (window-modal over this section's window).
    SettingsTransferSection(const std::shared_ptr<AppModel>& model, std::shared_ptr<FilePicking> picker,
                            std::function<void(QDialog*)> presentSheet, QWidget* parent = nullptr);
    ~SettingsTransferSection() override;

    void refresh();
    // The import whose preview is open; nothing once it is closed in any way.
    const PendingImport* pending() const { return m_pending.get(); }
    SettingsProfilePreview* preview() const { return m_preview; }

private:
    void exportPreferences();
    void importPreferences();
    void present(PendingImport pending);

    std::weak_ptr<AppModel> m_model;
    std::shared_ptr<FilePicking> m_picker;
    std::function<void(QDialog*)> m_presentSheet;
    std::unique_ptr<ModelSignals> m_signals;
    std::unique_ptr<PendingImport> m_pending;
    QPointer<SettingsProfilePreview> m_preview;
    QPushButton* m_import = nullptr;
};

} // namespace oculant
