#pragma once

#include "OculantModel/Settings/AgentHookPanel.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QPushButton;

namespace oculant {

class AppModel;
class SettingsRow;

// One coding agent's panel: renders an AgentHookPanel (health, error, buttons, explanations) and
// runs its actions. It reads the health again each time it is shown and whenever the application
// becomes active, so edits made in an editor or by the agent show up on return.
class AgentHookPanelView : public QWidget {
    Q_OBJECT
public:
    AgentHookPanelView(AgentHookPanel panel, const QString& objectName, QWidget* parent = nullptr);
    const AgentHookPanel& panel() const { return m_panel; }
    // Reads the health again and redraws.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();

    AgentHookPanel m_panel;
    SettingsRow* m_row = nullptr;
    QPushButton* m_primary = nullptr;
    QPushButton* m_remove = nullptr;
};

// The Claude Code or Codex hooks panel.
class AgentHooksSettings final : public AgentHookPanelView {
    Q_OBJECT
public:
    AgentHooksSettings(AgentHookPanel::Report report, const AgentHookInstallation& installation,
                       QWidget* parent = nullptr);
};

// The OpenCode plugin panel.
class OpenCodeHooksSettings final : public AgentHookPanelView {
    Q_OBJECT
public:
    OpenCodeHooksSettings(AgentHookPanel::Report report, const OpenCodePluginInstallation& installation,
                          QWidget* parent = nullptr);
};

// The three panels of the Automation page, in order (Claude Code, Codex, OpenCode), for the
// user's home folder (none without one) and the running application's bundle; each reports into
// the model's message.
std::vector<AgentHookPanelView*> makeAgentHookPanels(std::weak_ptr<AppModel> model);

} // namespace oculant
