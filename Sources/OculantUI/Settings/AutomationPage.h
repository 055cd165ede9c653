#pragma once

#include "OculantServices/Shell/CommandLineInstallation.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <memory>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace oculant {

class AppModel;
class SettingsGroup;
class SettingsRow;

// The Automation page: the CONTROL group (links switch, command-line link, paused automation),
// the place of the coding agents' hook panels, the example commands and the note.
class AutomationPage final : public SettingsPageView {
    Q_OBJECT
public:
    AutomationPage(std::weak_ptr<AppModel> model, CommandLineInstallation cliInstallation,
                       QWidget* parent = nullptr);
    void refresh() override;

    // The hook panels' column, between the CONTROL group and the example commands.
    QVBoxLayout* hookPanels() const { return m_hookPanels; }

private:
    void changeCLIInstallation();

    std::weak_ptr<AppModel> m_model;
    CommandLineInstallation m_cliInstallation;
    // Raised after every install or removal: the button's label is read again.
    int m_cliRefresh = 0;
    int m_shownCLIRefresh = -1;
    SettingsGroup* m_control = nullptr;
    QCheckBox* m_links = nullptr;
    SettingsRow* m_cliRow = nullptr;
    QPushButton* m_cliButton = nullptr;
    SettingsRow* m_pausedRow = nullptr;
    QVBoxLayout* m_hookPanels = nullptr;
};

} // namespace oculant
