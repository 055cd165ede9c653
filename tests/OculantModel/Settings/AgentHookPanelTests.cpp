/*
 * Tests AgentHookPanel against a scripted installer whose health lookup, install and remove are
 * closures over a test struct that records each call. The panel derives its title, detail and
 * button labels from its kind and the last health it read. Its primary action installs, repairs or
 * verifies depending on that health, change(true) removes and change(false) installs. Each change
 * passes its result text and a success flag to a report callback. Installer failures arrive as
 * thrown InputError, and their text replaces the detail.
 */
#include "OculantControl/Protocol/InputError.h"
#include "OculantModel/Settings/AgentHookPanel.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace oculant;
using namespace oculant::test;

namespace {

using Kind = AgentHookPanel::Kind;
using Health = AgentHookPanel::Health;

// An installer whose health and failures a test sets; records its calls.
struct ScriptedInstaller {
    // The health the next lookup returns; act changes it only when a change succeeds.
    Health health = Health::missing;
    // When set, the health lookup throws InputError with this text instead of returning.
    std::optional<std::string> healthError;
    // When set, both install and remove throw InputError with this text and health stays as it
    // was.
    std::optional<std::string> changeError;
    // The installer calls in the order made: "health", "install" or "remove".
    std::vector<std::string> calls;
    // Each text the panel sent to its report callback, in order.
    std::vector<std::string> reports;
    // For each report, whether it told of a success.
    std::vector<bool> succeeded;
    // folder is declared before executable because executable's initializer uses folder's path,
    // and members are initialized in declaration order.
    TempDir folder;
    std::filesystem::path executable = folder.path() / "oculant";

    // A small executable script stands in for the bundled tool so installs get past the panel's
    // check for it; one test deletes it to see the refusal.
    ScriptedInstaller() {
        std::ofstream(executable) << "#!/bin/sh\n";
        ::chmod(executable.c_str(), 0755);
    }

    // Every closure captures this, so the ScriptedInstaller must outlive the panel it returns. The
    // Installer is built from the health lookup, install, remove and the tool's path, in that
    // order.
    AgentHookPanel panel(Kind kind) {
        AgentHookPanel::Installer installer{
            [this] {
                calls.emplace_back("health");
                // Throwing is how the installer reports a failed lookup; the panel turns it into
                // its detail.
                if (healthError)
                    throw InputError(*healthError);
                return health;
            },
            [this] { act("install", Health::installed); }, [this] { act("remove", Health::missing); }, executable};
        return AgentHookPanel(kind, installer, [this](const std::string& text, bool success) {
            reports.push_back(text);
            succeeded.push_back(success);
        });
    }

    // The name is recorded before the possible throw, so a failed change still shows in calls.
    void act(const char* name, Health after) {
        calls.emplace_back(name);
        if (changeError)
            throw InputError(*changeError);
        health = after;
    }
};

} // namespace

TEST(AgentHookPanel, LabelsAndDetailsPerHealth) {
    // The expected strings for one kind and health; remove is nullopt where no remove button is
    // offered, which is only when hooks are missing.
    struct Case {
        Kind kind;
        Health health;
        std::string title;
        std::string detail;
        std::string primary;
        std::optional<std::string> remove;
    };
    const Case cases[] = {
        {Kind::claude, Health::missing, "Claude Code hooks", "Missing. Install to keep awake while Claude Code works.",
         "Install hooks", std::nullopt},
        {Kind::claude, Health::installed, "Claude Code hooks", "Installed. Claude turns can request awake holds.",
         "Verify hooks", "Remove hooks"},
        {Kind::claude, Health::drifted, "Claude Code hooks",
         "Drifted. Hooks changed, are incomplete, or are disabled in Claude settings.", "Repair hooks", "Remove hooks"},
        {Kind::codex, Health::missing, "Codex hooks", "Missing. Install to keep awake while Codex works.",
         "Install hooks", std::nullopt},
        {Kind::codex, Health::installed, "Codex hooks", "Configured. Review and trust these hooks in Codex before use.",
         "Verify hooks", "Remove hooks"},
        {Kind::codex, Health::drifted, "Codex hooks", "Drifted. Hook commands changed or are incomplete.",
         "Repair hooks", "Remove hooks"},
        {Kind::openCode, Health::missing, "OpenCode plugin", "Missing. Install to keep awake while OpenCode works.",
         "Install plugin", std::nullopt},
        {Kind::openCode, Health::installed, "OpenCode plugin", "Installed. Restart OpenCode to load this plugin.",
         "Verify plugin", "Remove plugin"},
        {Kind::openCode, Health::drifted, "OpenCode plugin", "Changed. Repair only replaces Oculant's plugin.",
         "Repair plugin", "Remove plugin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        // A fresh installer per row keeps calls and reports from leaking between rows.
        ScriptedInstaller installer;
        installer.health = c.health;
        auto panel = installer.panel(c.kind);
        // Missing until the first refresh.
        EXPECT_EQ(panel.health(), Health::missing);
        // Refresh reads the scripted health; the strings below come from that health and the kind.
        panel.refresh();
        EXPECT_EQ(panel.title(), c.title);
        EXPECT_EQ(panel.detail(), c.detail);
        EXPECT_EQ(panel.primaryTitle(), c.primary);
        EXPECT_EQ(panel.removeTitle(), c.remove);
        // Refreshing never reports, even though it reads health.
        EXPECT_TRUE(installer.reports.empty());
    }
}

// No Applications folder exists here to install into; what the note keeps is the repair a moved
// bundle needs, in each panel's own noun.
TEST(AgentHookPanel, ThePlacementNoteSaysWhatHoldsHere) {
    // Claude and Codex share the hooks wording with "their paths", while OpenCode speaks of one
    // plugin and "its path".
    const std::pair<Kind, const char*> cases[] = {
        {Kind::claude, "After moving the app, use Repair hooks to update their paths."},
        {Kind::codex, "After moving the app, use Repair hooks to update their paths."},
        {Kind::openCode, "After moving the app, use Repair plugin to update its path."},
    };
    for (const auto& [kind, note] : cases) {
        SCOPED_TRACE(note);
        ScriptedInstaller installer;
        // The note is read without a refresh, so it depends only on the kind.
        EXPECT_EQ(installer.panel(kind).placementNote(), note);
    }
}

TEST(AgentHookPanel, ChangesReportTheirResult) {
    struct Case {
        Kind kind;
        std::string installed;
        std::string removed;
    };
    // Each kind's text for a successful install and a successful removal.
    const Case cases[] = {
        {Kind::claude, "Installed Claude Code hooks. Restart existing Claude sessions to load them.",
         "Removed Oculant's Claude Code hooks."},
        {Kind::codex, "Configured Codex hooks. Review and trust them in Codex before use.",
         "Removed Oculant's Codex hooks."},
        {Kind::openCode, "Installed OpenCode plugin. Restart OpenCode to load it.", "Removed Oculant's OpenCode plugin."},
    };
    for (const auto& c : cases) {
        ScriptedInstaller installer;
        auto panel = installer.panel(c.kind);
        panel.refresh();
        // While health is missing the primary action installs, then reads health again.
        panel.primary();
        EXPECT_EQ(panel.health(), Health::installed);
        // Verifying reads the file again and reports nothing.
        panel.primary();
        // The trace is refresh, install and its follow-up read, then verify's single read.
        EXPECT_EQ(installer.calls, (std::vector<std::string>{"health", "install", "health", "health"}));
        // true asks for removal.
        panel.change(true);
        EXPECT_EQ(panel.health(), Health::missing);
        EXPECT_EQ(installer.reports, (std::vector<std::string>{c.installed, c.removed}));
        // Both changes reported success; verifying added no report.
        EXPECT_EQ(installer.succeeded, (std::vector<bool>{true, true}));
    }
}

TEST(AgentHookPanel, FailuresShowInTheDetailAndOnlyChangesReportThem) {
    ScriptedInstaller installer;
    // Starting drifted makes the primary action a repair.
    installer.health = Health::drifted;
    auto panel = installer.panel(Kind::claude);
    panel.refresh();

    const std::string disabled = "Claude settings disable all hooks. Enable hooks in Claude settings, then repair.";
    installer.changeError = disabled;
    // The repair's install throws, so the thrown text becomes the detail, health stays drifted and
    // the button still says repair. The text is reported once with success false.
    panel.primary();
    EXPECT_EQ(panel.detail(), disabled);
    EXPECT_EQ(panel.health(), Health::drifted);
    EXPECT_EQ(panel.primaryTitle(), "Repair hooks");
    EXPECT_EQ(installer.reports, std::vector<std::string>{disabled});
    EXPECT_EQ(installer.succeeded, std::vector<bool>{false});

    // A failed refresh keeps the last known health and is not reported.
    installer.healthError = "The settings file isn't a JSON object.";
    // A failed refresh replaces the detail with its error, but the drifted label stays.
    panel.refresh();
    EXPECT_EQ(panel.detail(), "The settings file isn't a JSON object.");
    EXPECT_EQ(panel.primaryTitle(), "Repair hooks");
    // Still one report: a refresh failure is shown, not reported.
    EXPECT_EQ(installer.reports.size(), 1u);

    // A change that succeeds reports its result even when the refresh after it fails.
    installer.changeError.reset();
    // The removal itself succeeds, but the refresh after it throws, so the report has the removal
    // text while the detail keeps the refresh error.
    panel.change(true);
    EXPECT_EQ(installer.reports.back(), "Removed Oculant's Claude Code hooks.");
    EXPECT_EQ(panel.detail(), "The settings file isn't a JSON object.");
    installer.healthError.reset();
    panel.refresh();
    // A refresh that succeeds clears the panel's error state.
    EXPECT_FALSE(panel.error());
}

TEST(AgentHookPanel, InstallingNeedsTheBundledToolAndRemovingDoesNot) {
    ScriptedInstaller installer;
    // Without the bundled tool the panel must refuse to install.
    std::filesystem::remove(installer.executable);
    installer.health = Health::installed;
    auto panel = installer.panel(Kind::openCode);
    panel.refresh();
    // false asks for an install. It is refused before the installer is called, and the refusal is
    // both shown and reported.
    panel.change(false);
    const std::string refusal = "The command line tool isn't available in this copy of Oculant.";
    EXPECT_EQ(panel.detail(), refusal);
    EXPECT_EQ(installer.reports, std::vector<std::string>{refusal});
    // The refused install never reached the installer.
    EXPECT_EQ(std::count(installer.calls.begin(), installer.calls.end(), "install"), 0);
    // Removal does not need the tool; the follow-up refresh then reads missing, so the detail
    // returns to the missing text.
    panel.change(true);
    EXPECT_EQ(installer.reports.back(), "Removed Oculant's OpenCode plugin.");
    EXPECT_EQ(panel.detail(), "Missing. Install to keep awake while OpenCode works.");
}

TEST(AgentHookPanel, FilesUnderTheHomeFolder) {
    const std::filesystem::path home = "/home/me";
    // Each kind's file sits at a fixed place under the given home folder.
    EXPECT_EQ(AgentHookPanel::settingsFile(Kind::claude, home), "/home/me/.claude/settings.json");
    EXPECT_EQ(AgentHookPanel::settingsFile(Kind::codex, home), "/home/me/.codex/hooks.json");
    EXPECT_EQ(AgentHookPanel::settingsFile(Kind::openCode, home), "/home/me/.config/opencode/plugins/oculant.js");
    // The tool is looked up under Contents/MacOS of the given app bundle.
    EXPECT_EQ(AgentHookPanel::executable("/Applications/Oculant.app"), "/Applications/Oculant.app/Contents/MacOS/oculant");
}
