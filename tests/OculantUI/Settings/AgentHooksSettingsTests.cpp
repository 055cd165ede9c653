/*
 * Tests the agent hook panels: Claude and Codex panels that install hooks into a settings file
 * under a temporary home, and an OpenCode panel that manages a plugin file. Home builds a bundle
 * holding an executable tool and a model whose home is that folder, and report() routes panel
 * messages to the model's status message. The tests follow the detail text and button labels
 * through missing, installed, drifted and changed states. They check that installing is refused
 * without a tool in the bundle, and that makeAgentHookPanels names the bundle of the program path
 * read when the model was made.
 */
#include "OculantControl/Agents/OpenCodePluginInstallation.h"
#include "OculantUI/Settings/AgentHooksSettings.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "SettingsWindowFixture.h"
#include "support/Screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// A temporary home folder and an application copy with its command-line tool, beside a model
// handed that home.
struct Home {
    // The members are initialised in declaration order: tool needs applications, and model needs f
    // and home, so these three must stay above them.
    ModelFixture f;
    TempDir home;
    TempDir applications;
    std::filesystem::path tool = applications.path() / "Oculant.app" / "Contents" / "MacOS" / "oculant";
    // The lambda sets the fixture's home before make() runs, so the model is built with the
    // temporary home.
    std::shared_ptr<AppModel> model = [this] {
        f.user.home = home.path().string();
        return f.make();
    }();

    // Runs after every member is built; it writes a shell script that exits 0 and marks it
    // executable, so the tool the hooks name is a runnable file.
    Home() {
        std::filesystem::create_directories(tool.parent_path());
        std::ofstream(tool) << "#!/bin/sh\nexit 0\n";
        ::chmod(tool.c_str(), 0755);
    }
    // The weak pointer keeps panels from holding the model alive; a report made after the model is
    // gone does nothing, and the bool argument is ignored.
    AgentHookPanel::Report report() {
        return [weak = std::weak_ptr<AppModel>(model)](const std::string& text, bool) {
            if (auto target = weak.lock())
                target->setMessage(text);
        };
    }
    std::filesystem::path claudeSettings() const { return home.path() / ".claude" / "settings.json"; }
};

// The detail label of the panel's status row, where each state's sentence is shown.
std::string detail(const QWidget& panel) {
    return panel.findChild<SettingsRow*>(QStringLiteral("agentHooksRow"))->detailLabel()->text().toStdString();
}
// The install, verify or repair button, found by name; its label changes with the state.
QAbstractButton* primary(const QWidget& panel) { return panel.findChild<QAbstractButton*>(QStringLiteral("agentHooksPrimary")); }
QAbstractButton* remove(const QWidget& panel) { return panel.findChild<QAbstractButton*>(QStringLiteral("agentHooksRemove")); }

} // namespace

TEST(AgentHooksSettings, InstallHooksWritesClaudeSettingsAndReports) {
    Home h;
    // Built directly with the bundle's tool, so installing can succeed, unlike panels made from
    // the model alone.
    AgentHooksSettings panel(h.report(), AgentHookInstallation(h.claudeSettings(), h.tool, AgentHookTool::claude));
    panel.show();
    EXPECT_EQ(detail(panel), "Missing. Install to keep awake while Claude Code works.");
    EXPECT_EQ(primary(panel)->text().toStdString(), "Install hooks");
    EXPECT_FALSE(remove(panel)->isVisible());

    // The click writes the file at once; no event pumping is needed before checking.
    primary(panel)->click();
    ASSERT_TRUE(std::filesystem::exists(h.claudeSettings()));
    EXPECT_NE(readFile(h.claudeSettings()).find("agent claude-hook"), std::string::npos);
    EXPECT_EQ(h.model->message(), "Installed Claude Code hooks. Restart existing Claude sessions to load them.");
    EXPECT_EQ(detail(panel), "Installed. Claude turns can request awake holds.");
    EXPECT_EQ(primary(panel)->text().toStdString(), "Verify hooks");
    EXPECT_EQ(remove(panel)->text().toStdString(), "Remove hooks");
    EXPECT_TRUE(remove(panel)->isVisible());

    // Edited elsewhere: coming back to the application reads the file again.
    std::filesystem::remove(h.claudeSettings());
    // Announcing the application as active makes the panel read the settings file again, so the
    // deletion shows without a click.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(detail(panel), "Missing. Install to keep awake while Claude Code works.");
    EXPECT_FALSE(remove(panel)->isVisible());
}

// The note under the panel says only what holds here: the hooks name the tool inside the bundle,
// so a bundle moved elsewhere leaves them drifted until Repair writes the new path.
TEST(AgentHooksSettings, AfterMovingTheAppTheHooksNeedARepair) {
    Home h;
    // Held in a unique_ptr so it can be replaced by a panel built with the moved tool's path.
    auto claude = std::make_unique<AgentHooksSettings>(
        h.report(), AgentHookInstallation(h.claudeSettings(), h.tool, AgentHookTool::claude));
    claude->show();
    const auto* note = claude->findChild<QLabel*>(QStringLiteral("agentHooksPlacement"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text().toStdString(), "After moving the app, use Repair hooks to update their paths.");
    primary(*claude)->click();
    ASSERT_EQ(detail(*claude), "Installed. Claude turns can request awake holds.");

    // The bundle moves to another folder.
    const auto moved = h.applications.path() / "elsewhere" / "Oculant.app";
    std::filesystem::create_directories(moved.parent_path());
    // After the rename, the hooks written earlier name a tool path that no longer exists.
    std::filesystem::rename(h.applications.path() / "Oculant.app", moved);
    const auto movedTool = moved / "Contents" / "MacOS" / "oculant";
    claude = std::make_unique<AgentHooksSettings>(
        h.report(), AgentHookInstallation(h.claudeSettings(), movedTool, AgentHookTool::claude));
    claude->show();
    // The installed hooks name the old tool, not this installation's, so the state is drifted and
    // the button offers a repair.
    EXPECT_EQ(detail(*claude), "Drifted. Hooks changed, are incomplete, or are disabled in Claude settings.");
    EXPECT_EQ(primary(*claude)->text().toStdString(), "Repair hooks");
    primary(*claude)->click();
    EXPECT_EQ(detail(*claude), "Installed. Claude turns can request awake holds.");
    // The hooks now name the moved tool (the file writes "/" as "\/").
    EXPECT_NE(readFile(h.claudeSettings()).find("elsewhere"), std::string::npos);

    // The OpenCode panel is checked only for its note; no plugin file is written here.
    const auto plugin = h.home.path() / ".config" / "opencode" / "plugins" / "oculant.js";
    OpenCodeHooksSettings openCode(h.report(), OpenCodePluginInstallation(plugin, movedTool));
    EXPECT_EQ(openCode.findChild<QLabel*>(QStringLiteral("agentHooksPlacement"))->text().toStdString(),
              "After moving the app, use Repair plugin to update its path.");
}

TEST(AgentHooksSettings, WithoutTheToolInTheBundleInstallingIsRefused) {
    Home h;
    // No program was found at start, so there is no bundle and no tool in it.
    auto panels = makeAgentHookPanels(h.model);
    // Three panels in a fixed order: Claude, Codex, then OpenCode.
    ASSERT_EQ(panels.size(), 3u);
    EXPECT_EQ(panels[0]->objectName().toStdString(), "claudeHooksPanel");
    EXPECT_EQ(panels[1]->objectName().toStdString(), "codexHooksPanel");
    EXPECT_EQ(panels[2]->objectName().toStdString(), "openCodePluginPanel");
    QWidget page;
    // addWidget reparents each panel to the page, which deletes them at the end of the test.
    auto* layout = new QVBoxLayout(&page);
    for (auto* panel : panels)
        layout->addWidget(panel);
    page.show();
    primary(*panels[0])->click();
    const std::string refusal = "The command line tool isn't available in this copy of Oculant.";
    EXPECT_EQ(h.model->message(), refusal);
    // The refusal is shown both in the status message and in the panel's own detail, and no
    // settings file is written.
    EXPECT_EQ(detail(*panels[0]), refusal);
    EXPECT_FALSE(std::filesystem::exists(h.claudeSettings()));
}

// The panels name the tool in the bundle of the program the application's entry found at start,
// whatever happened to the program's file since; a bundle removed since then is refused.
TEST(AgentHooksSettings, TheHooksNameTheBundleOfTheProgramFoundAtStart) {
    // What happens to the program's file after the model is made.
    enum class Since { unchanged, replaced, removed };
    struct Case {
        const char* name;
        Since since;
        // What the program's path was read as, relative to the bundle's MacOS folder.
        const char* program;
    };
    // The third case gives the path with the suffix a replaced program's own link carries; the
    // hooks must still name the bundle's tool.
    const Case cases[] = {
        {"unchanged", Since::unchanged, "OculantApp"},
        {"replaced in place", Since::replaced, "OculantApp"},
        {"read after a replacement", Since::replaced, "OculantApp (deleted)"},
        {"bundle removed", Since::removed, "OculantApp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home h;
        const auto program = h.tool.parent_path() / c.program;
        // The program file exists when the model is made, holding the old contents.
        std::ofstream(h.tool.parent_path() / "OculantApp") << "old";
        // The program path is set on the services before the model is made again, so the panels
        // see this path.
        h.f.adjustServices = [program](AppServices& services) { services.program = program; };
        h.model = h.f.make();
        // Replaced: the file is deleted and a new one written at the same path.
        if (c.since == Since::replaced) {
            std::filesystem::remove(h.tool.parent_path() / "OculantApp");
            std::ofstream(h.tool.parent_path() / "OculantApp") << "new";
        } else if (c.since == Since::removed) {
            // Removed: the whole bundle goes, tool included, so installing must be refused.
            std::filesystem::remove_all(h.applications.path() / "Oculant.app");
        }
        auto panels = makeAgentHookPanels(h.model);
        ASSERT_EQ(panels.size(), 3u);
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        for (auto* panel : panels)
            layout->addWidget(panel);
        primary(*panels[0])->click();
        if (c.since == Since::removed) {
            EXPECT_EQ(h.model->message(), "The command line tool isn't available in this copy of Oculant.");
            EXPECT_FALSE(std::filesystem::exists(h.claudeSettings()));
            // The installed-state checks below do not apply to a refused case.
            continue;
        }
        EXPECT_EQ(h.model->message(), "Installed Claude Code hooks. Restart existing Claude sessions to load them.");
        // A health check made with the bundle's tool reads installed, showing the hooks name the
        // tool beside the program and not the program itself.
        EXPECT_EQ(AgentHookInstallation(h.claudeSettings(), h.tool, AgentHookTool::claude).health(),
                  AgentHookInstallation::Health::installed);
        // The suffix in the program path must not leak into the written hooks.
        EXPECT_EQ(readFile(h.claudeSettings()).find("deleted"), std::string::npos);
    }
}

TEST(AgentHooksSettings, ScreenshotOfTheThreePanels) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    Home h;
    QWidget page;
    page.resize(640, 700);
    auto* layout = new QVBoxLayout(&page);
    auto* claude =
        new AgentHooksSettings(h.report(), AgentHookInstallation(h.claudeSettings(), h.tool, AgentHookTool::claude));
    auto* codex = new AgentHooksSettings(
        h.report(), AgentHookInstallation(h.home.path() / ".codex" / "hooks.json", h.tool, AgentHookTool::codex));
    const auto plugin = h.home.path() / ".config" / "opencode" / "plugins" / "oculant.js";
    std::filesystem::create_directories(plugin.parent_path());
    // A plugin not written by Oculant already sits at the path, so the OpenCode panel starts as
    // changed.
    std::ofstream(plugin) << "export default {}\n";
    auto* openCode = new OpenCodeHooksSettings(h.report(), OpenCodePluginInstallation(plugin, h.tool));
    layout->addWidget(claude);
    layout->addWidget(codex);
    layout->addWidget(openCode);
    page.show();
    primary(*claude)->click();
    // Installing Claude's hooks leaves Codex missing, since each tool has its own settings file.
    EXPECT_EQ(detail(*codex), "Missing. Install to keep awake while Codex works.");
    EXPECT_EQ(detail(*openCode), "Changed. Repair only replaces Oculant's plugin.");
    primary(*openCode)->click();
    // Repair refuses to overwrite the foreign plugin, and reports this both in the panel and on
    // the status line.
    EXPECT_EQ(detail(*openCode), "A different plugin already uses this path. It wasn't changed.");
    EXPECT_EQ(h.model->message(), "A different plugin already uses this path. It wasn't changed.");
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(saveScreenshot(page, screenshots, "settings-agent-hook-panels"));
}

TEST(AgentHooksSettings, TheAutomationPageHoldsTheThreePanels) {
    FontRegistry::shared().registerBundledFonts(builtBundle);
    TempDir home;
    SettingsWindowFixture w(
        [&](ModelFixture& f) {
            onboarded(f);
            // Only the home is set; the model has no program path, so installing is refused below.
            f.user.home = home.path().string();
        },
        builtBundle);
    w.window->navigation().show(SettingsPage::automation);
    w.window->present();
    w.settle();
    auto* holder = w.find(QStringLiteral("automationHookPanels"));
    ASSERT_NE(holder, nullptr);
    // The automation page builds the same three panels inside its holder widget.
    const auto panels = holder->findChildren<AgentHookPanelView*>();
    ASSERT_EQ(panels.size(), 3);
    EXPECT_EQ(panels[0]->objectName().toStdString(), "claudeHooksPanel");
    EXPECT_EQ(panels[2]->objectName().toStdString(), "openCodePluginPanel");
    EXPECT_EQ(detail(*panels[1]), "Missing. Install to keep awake while Codex works.");
    // The status line takes the panels' reports.
    primary(*panels[0])->click();
    w.settle();
    // The Claude panel's refusal reaches the window's status line through the model.
    EXPECT_EQ(w.model->message(), "The command line tool isn't available in this copy of Oculant.");
    std::filesystem::create_directories(screenshots);
    auto* page = w.find(QStringLiteral("settingsPageAreaContent"));
    EXPECT_TRUE(saveScreenshot(page->grab().toImage(), screenshots, "settings-automation"));
}
