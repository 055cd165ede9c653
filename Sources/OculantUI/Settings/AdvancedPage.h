#pragma once

#include "OculantUI/Settings/SettingsPageView.h"

#include <memory>
#include <vector>

class QLabel;

namespace oculant {

class AppModel;
class FilePicking;

// The Advanced page: the DIAGNOSTICS group with the power assertions held, the power source, the
// battery level and the diagnostics export. It keeps nothing of its own.
class AdvancedPage final : public SettingsPageView {
    Q_OBJECT
public:
    AdvancedPage(std::weak_ptr<AppModel> model, std::shared_ptr<FilePicking> picker, QWidget* parent = nullptr);
    void refresh() override;

private:
    void exportDiagnostics();

    std::weak_ptr<AppModel> m_model;
    std::shared_ptr<FilePicking> m_picker;
    std::vector<QLabel*> m_values; // one per row above the export
};

} // namespace oculant
