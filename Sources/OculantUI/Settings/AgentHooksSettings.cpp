/*
 * Builds one settings panel for each coding agent whose hook or plugin file this app can install
 * into. Each AgentHookPanelView shows an AgentHookPanel's title, detail and buttons, and passes
 * clicks back to that panel. A click acts and then only redraws from the panel's state. refresh
 * first has the panel read its file again, and it runs whenever the view is shown and whenever the
 * application becomes active. makeAgentHookPanels finds the home folder and the executable, and
 * returns the claude, codex and openCode panels in that order, or none.
 */
#include "OculantUI/Settings/AgentHooksSettings.h"

#include "OculantControl/Agents/OpenCodePluginInstallation.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantPlatform/Foundation/UserDataFolder.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QVBoxLayout>


namespace oculant {

namespace {

// Small text in the secondary ink, for the explanation and placement rows under the buttons.
SettingsText* caption(const std::string& text, const QString& name) {
    auto* label = new SettingsText(qs(text), SettingsTheme::sans(11.5, DesignFont::Weight::regular), DesignPalette::ink2());
    label->setObjectName(name);
    return label;
}

QString panelName(AgentHookPanel::Kind kind) {
    switch (kind) {
    case AgentHookPanel::Kind::claude: return QStringLiteral("claudeHooksPanel");
    case AgentHookPanel::Kind::codex: return QStringLiteral("codexHooksPanel");
    case AgentHookPanel::Kind::openCode: return QStringLiteral("openCodePluginPanel");
    }
    // Reached only with a value outside the three kinds; the panel then gets an empty object name.
    return {};
}

} // namespace

AgentHookPanelView::AgentHookPanelView(AgentHookPanel panel, const QString& objectName, QWidget* parent)
    : QWidget(parent), m_panel(std::move(panel)) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new SettingsGroup(QString::fromUtf8(AgentHookPanel::eyebrow), std::nullopt, this);
    m_row = new SettingsRow(qs(m_panel.title()));
    m_row->setObjectName(QStringLiteral("agentHooksRow"));
    m_primary = settingsButton(QString(), false, QStringLiteral("agentHooksPrimary"));
    connect(m_primary, &QPushButton::clicked, this, [this] {
        m_panel.primary();
        // The state the panel holds after primary() is drawn; the file is not read again here.
        redraw();
    });
    m_remove = settingsButton(QString(), false, QStringLiteral("agentHooksRemove"));
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // Remove goes through change(true), and the view then redraws from whatever state that
        // change left.
        m_panel.change(true);
        redraw();
    });
    m_row->addControl(m_primary);
    m_row->addControl(m_remove);
    group->addRow(m_row);
    group->addRow(caption(m_panel.explanation(), QStringLiteral("agentHooksExplanation")));
    group->addRow(caption(m_panel.placementNote(), QStringLiteral("agentHooksPlacement")));
    layout->addWidget(group);
    // Back from an editor or the agent's own settings: read the file again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refresh();
    });
    // The button titles start empty and are filled here, before the panel is first shown.
    redraw();
}

void AgentHookPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The file is read again at each show, as it may have changed while the page was hidden.
    refresh();
}

void AgentHookPanelView::refresh() {
    m_panel.refresh();
    redraw();
}

void AgentHookPanelView::redraw() {
    m_row->setDetail(qs(m_panel.detail()));
    m_primary->setText(qs(m_panel.primaryTitle()));
    const auto remove = m_panel.removeTitle();
    m_remove->setText(qs(remove.value_or("")));
    // The remove button shows only when the panel gives it a title.
    m_remove->setVisible(remove.has_value());
}

AgentHooksSettings::AgentHooksSettings(AgentHookPanel::Report report,
                                       const AgentHookInstallation& installation, QWidget* parent)
    : AgentHookPanelView(AgentHookPanel::hooks(installation, std::move(report)),
                         panelName(installation.tool() == AgentHookTool::codex ? AgentHookPanel::Kind::codex
                                                                               : AgentHookPanel::Kind::claude),
                         parent) {}

OpenCodeHooksSettings::OpenCodeHooksSettings(AgentHookPanel::Report report,
                                             const OpenCodePluginInstallation& installation, QWidget* parent)
    : AgentHookPanelView(AgentHookPanel::openCode(installation, std::move(report)),
                         panelName(AgentHookPanel::Kind::openCode), parent) {}

std::vector<AgentHookPanelView*> makeAgentHookPanels(std::weak_ptr<AppModel> model) {
    // Without a home folder there is nowhere the agents keep their settings.
    const auto held = model.lock();
    const auto found = held ? homeDirectory(held->user()) : std::nullopt;
    if (!found)
        return {};
    const std::filesystem::path& home = *found;
    const auto executable = AgentHookPanel::executable(held->lifecycle().bundlePath());
    // A result is a notice of what the user did; a failure stays until something replaces it.
    auto report = [model](const std::string& text, bool succeeded) {
        auto target = model.lock();
        if (!target)
            return;
        if (succeeded)
            target->setNotice(text);
        else
            target->setMessage(text);
    };
    // The panels are built with no parent, so the caller must give them one or delete them.
    return {
        new AgentHooksSettings(report, AgentHookInstallation(AgentHookPanel::settingsFile(AgentHookPanel::Kind::claude, home),
                                                             executable, AgentHookTool::claude)),
        new AgentHooksSettings(report, AgentHookInstallation(AgentHookPanel::settingsFile(AgentHookPanel::Kind::codex, home),
                                                             executable, AgentHookTool::codex)),
        new OpenCodeHooksSettings(report, OpenCodePluginInstallation(
                                              AgentHookPanel::settingsFile(AgentHookPanel::Kind::openCode, home), executable)),
    };
}

} // namespace oculant
