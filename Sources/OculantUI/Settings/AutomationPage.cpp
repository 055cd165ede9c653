/*
 * Builds the Automation settings page and keeps it in step with the model. The constructor lays
 * out, top to bottom, the control group (URL-links switch and command-line row), a column holding
 * the coding agents' hook panels, a rounded block of example commands and a note, then calls
 * refresh once. refresh reads the model through the weak pointer, sets the switch, relabels the
 * command-line row only when its counter moved, and adds or drops the paused row. The command-line
 * button goes through changeCLIInstallation, which bumps that counter and refreshes itself.
 */
#include "OculantUI/Settings/AutomationPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Settings/AutomationContent.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/AgentHooksSettings.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QCheckBox>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace oculant {

namespace {

// A rounded block in the group fill.
class ExampleBlock final : public QFrame {
public:
    explicit ExampleBlock(QWidget* parent) : QFrame(parent) {}

protected:
    // Fills the widget's rect as a rounded shape with 12-pixel corners in the surface colour;
    // QFrame::paintEvent is not called, so no frame line is drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, DesignPalette::surface().resolve());
    }
};

} // namespace

AutomationPage::AutomationPage(std::weak_ptr<AppModel> model, CommandLineInstallation cliInstallation,
                                       QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)), m_cliInstallation(std::move(cliInstallation)) {
    setObjectName(QStringLiteral("automationPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    // Kept as a member because refresh appends and removes the paused row at the end of this group
    // later.
    m_control = new SettingsGroup(qs(AutomationContent::controlEyebrow), std::nullopt, this);
    m_control->setObjectName(QStringLiteral("automationControl"));
    auto* links = new SettingsRow(qs(AutomationContent::linksTitle), qs(AutomationContent::linksDetail));
    m_links = settingsSwitch(qs(AutomationContent::linksTitle), QStringLiteral("automationLinks"));
    m_links->setAccessibleDescription(qs(AutomationContent::linksDetail));
    // The click writes urlAutomation through AutomationContent; with the model gone it does
    // nothing, and the switch shows the model's value again only when refresh runs.
    connect(m_links, &QAbstractButton::clicked, this, [this](bool checked) {
        if (auto owner = m_model.lock())
            AutomationContent::setURLAutomation(*owner, checked);
    });
    links->addControl(m_links);
    m_control->addRow(links);
    // The detail is filled now, but the button is made with no label: the first refresh sets it,
    // because m_shownCLIRefresh starts at -1 and m_cliRefresh at 0.
    m_cliRow = new SettingsRow(qs(AutomationContent::commandLineTitle),
                               qs(AutomationContent::commandLineDetailFor(m_cliInstallation)));
    m_cliRow->setObjectName(QStringLiteral("automationCommandLineRow"));
    m_cliButton = settingsButton({}, false, QStringLiteral("automationCommandLine"));
    connect(m_cliButton, &QPushButton::clicked, this, [this] { changeCLIInstallation(); });
    m_cliRow->addControl(m_cliButton);
    m_control->addRow(m_cliRow);
    layout->addWidget(m_control);

    auto* panels = new QWidget(this);
    panels->setObjectName(QStringLiteral("automationHookPanels"));
    m_hookPanels = new QVBoxLayout(panels);
    m_hookPanels->setContentsMargins(0, 0, 0, 0);
    m_hookPanels->setSpacing(18);
    // Panels are added in the order makeAgentHookPanels returns them, into the column that
    // hookPanels() exposes.
    for (auto* panel : makeAgentHookPanels(m_model))
        m_hookPanels->addWidget(panel);
    layout->addWidget(panels);

    auto* block = new ExampleBlock(this);
    block->setObjectName(QStringLiteral("automationExamplesBlock"));
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(16, 16, 16, 16);
    QStringList lines;
    // The example commands become one text, one per line, with wrapping off so a long command
    // stays on its own line, and selectable so it can be copied.
    for (const char* line : AutomationContent::exampleCommands)
        lines << qs(line);
    auto* examples = new SettingsText(lines.join(QLatin1Char('\n')), SettingsTheme::mono(12), DesignPalette::ink(), block);
    examples->setObjectName(QStringLiteral("automationExamples"));
    examples->setWordWrap(false);
    examples->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    examples->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    blockLayout->addWidget(examples);
    layout->addWidget(block);

    auto* note = new SettingsNote(qs(AutomationContent::note), DesignPalette::ink2(), this);
    note->setObjectName(QStringLiteral("automationNote"));
    layout->addWidget(note);
    // Runs last, after every control it touches exists.
    refresh();
}

// Leaves every control as it is once the model is gone.
void AutomationPage::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    showSwitch(m_links, model->settings().urlAutomation);
    // Relabels only after an install or removal. Example: after one change m_cliRefresh is 1 and
    // m_shownCLIRefresh 0, so both labels are read again and the shown count becomes 1; further
    // refreshes skip this until the next change.
    if (m_shownCLIRefresh != m_cliRefresh) {
        m_shownCLIRefresh = m_cliRefresh;
        m_cliButton->setText(QString::fromStdString(AutomationContent::commandLineButtonTitle(m_cliInstallation)));
        m_cliRow->setDetail(qs(AutomationContent::commandLineDetailFor(m_cliInstallation)));
    }
    const bool paused = AutomationContent::showsPausedRow(*model);
    // The paused row is made at most once while paused. Since it is added after the links and
    // command-line rows, it is always the group's last row.
    if (paused && !m_pausedRow) {
        m_pausedRow = new SettingsRow(qs(AutomationContent::pausedTitle), qs(AutomationContent::pausedDetail));
        m_pausedRow->setObjectName(QStringLiteral("automationPaused"));
        auto* resume = settingsButton(qs(AutomationContent::resumeTitle), false, QStringLiteral("automationResume"));
        connect(resume, &QPushButton::clicked, this, [this] {
            if (auto owner = m_model.lock())
                owner->holds().resumeAutomation();
        });
        m_pausedRow->addControl(resume);
        m_control->addRow(m_pausedRow);
    } else if (!paused && m_pausedRow) {
        m_pausedRow = nullptr;
        m_control->removeRow(m_control->rowCount() - 1);
    }
}

// The install or removal runs only with a live model, but the counter is raised either way, so the
// button and detail are read again from m_cliInstallation.
void AutomationPage::changeCLIInstallation() {
    if (auto owner = m_model.lock())
        AutomationContent::changeCommandLineInstallation(*owner, m_cliInstallation);
    ++m_cliRefresh;
    refresh();
}

} // namespace oculant
