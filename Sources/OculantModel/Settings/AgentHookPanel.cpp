/*
 * Drives one settings panel for installing, repairing, verifying or removing an agent integration.
 * The panel is one of three kinds, each backed by an installer of callbacks that two factories
 * build from an installation object. The panel keeps the last health it read and the last error
 * text. refresh() updates both. primary() and change() run the installer and then report each
 * outcome through the report callback with a success flag. Titles and detail text are derived from
 * the kind and the stored health, and a pending error takes the place of the health text.
 */
#include "OculantModel/Settings/AgentHookPanel.h"

#include "OculantControl/Agents/OpenCodePluginInstallation.h"
#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/FailureText.h"
#include "OculantPlatform/Processes/Spawn.h"

namespace oculant {

namespace {

// Maps every kind other than `codex` to the `claude` tool, so callers handle `openCode` before
// calling this.
std::string toolTitle(AgentHookPanel::Kind kind) {
    return std::string(title(kind == AgentHookPanel::Kind::codex ? AgentHookTool::codex : AgentHookTool::claude));
}

constexpr const char* operationFailed = "The operation couldn't be completed.";

} // namespace

AgentHookPanel::AgentHookPanel(Kind kind, Installer installer, Report report)
    : m_kind(kind), m_installer(std::move(installer)), m_report(std::move(report)) {}

AgentHookPanel AgentHookPanel::hooks(const AgentHookInstallation& installation,
                                     Report report) {
    // Any tool other than `codex` becomes the `claude` kind. The lambdas capture the installation
    // by copy, so the panel does not depend on the caller's object living on.
    return AgentHookPanel(installation.tool() == AgentHookTool::codex ? Kind::codex : Kind::claude,
                          {[installation] { return installation.health(); }, [installation] { installation.install(); },
                           [installation] { installation.remove(); }, installation.executable()},
                          std::move(report));
}

AgentHookPanel AgentHookPanel::openCode(const OpenCodePluginInstallation& installation,
                                        Report report) {
    return AgentHookPanel(Kind::openCode,
                          {[installation] { return installation.health(); }, [installation] { installation.install(); },
                           [installation] { installation.remove(); }, installation.executable()},
                          std::move(report));
}

std::filesystem::path AgentHookPanel::settingsFile(Kind kind, const std::filesystem::path& home) {
    // The trailing empty path is reached only for a value outside the three enumerators; the same
    // holds for the other switches below.
    switch (kind) {
    case Kind::claude: return home / ".claude" / "settings.json";
    case Kind::codex: return home / ".codex" / "hooks.json";
    case Kind::openCode: return home / ".config" / "opencode" / "plugins" / "oculant.js";
    }
    return {};
}

std::filesystem::path AgentHookPanel::executable(const std::filesystem::path& bundle) {
    return bundle / "Contents" / "MacOS" / "oculant";
}

std::string AgentHookPanel::title() const {
    return m_kind == Kind::openCode ? "OpenCode plugin" : toolTitle(m_kind) + " hooks";
}

// An error from the last refresh or change hides the health text until a later refresh succeeds.
std::string AgentHookPanel::detail() const { return m_error ? *m_error : healthText(m_kind, m_health); }

// Returns an empty string for any kind and health pair the switches do not cover.
std::string AgentHookPanel::healthText(Kind kind, Health health) {
    switch (health) {
    case Health::missing:
        return "Missing. Install to keep awake while " + (kind == Kind::openCode ? "OpenCode" : toolTitle(kind)) +
               " works.";
    case Health::installed:
        switch (kind) {
        case Kind::claude: return "Installed. Claude turns can request awake holds.";
        case Kind::codex: return "Configured. Review and trust these hooks in Codex before use.";
        case Kind::openCode: return "Installed. Restart OpenCode to load this plugin.";
        }
        break;
    case Health::drifted:
        switch (kind) {
        case Kind::claude: return "Drifted. Hooks changed, are incomplete, or are disabled in Claude settings.";
        case Kind::codex: return "Drifted. Hook commands changed or are incomplete.";
        case Kind::openCode: return "Changed. Repair only replaces Oculant's plugin.";
        }
        break;
    }
    return {};
}

// The primary button installs when missing, repairs by reinstalling when drifted, and only
// re-reads health when installed, matching primary().
std::string AgentHookPanel::primaryTitle() const {
    const std::string noun = m_kind == Kind::openCode ? " plugin" : " hooks";
    switch (m_health) {
    case Health::missing: return "Install" + noun;
    case Health::drifted: return "Repair" + noun;
    case Health::installed: return "Verify" + noun;
    }
    return {};
}

// No remove button while nothing is installed.
std::optional<std::string> AgentHookPanel::removeTitle() const {
    if (m_health == Health::missing)
        return std::nullopt;
    return m_kind == Kind::openCode ? "Remove plugin" : "Remove hooks";
}

std::string AgentHookPanel::explanation() const {
    switch (m_kind) {
    case Kind::codex:
        return "Configure hooks, then review and trust them in Codex /hooks or Settings > Hooks. Configuration and "
               "policy can disable hooks. Stop pauses automation. Existing hooks are kept and edits get a private "
               "backup. Quiet turns need hook activity at least once an hour.";
    case Kind::claude:
        return "Keeps your Mac awake during a Claude Code turn. After an interruption, the hold can last up to 70 "
               "minutes without more hook activity. Stop pauses automation. Existing Claude settings and hooks are "
               "kept; edits get a private backup. Restart existing Claude sessions after changing hooks.";
    case Kind::openCode:
        return "Keeps awake while a session is busy and releases its hold when idle. Quiet turns need an event within "
               "one hour. Other plugins are kept; edits save a private backup. Restart OpenCode after changes.";
    }
    return {};
}

// There is no Applications folder to install into here: the bundle runs where it was built or
// unpacked, and nothing tells a copy that will stay from one that will move. What stays true is
// that the hooks name the tool by its path inside the bundle, so a moved bundle shows them
// drifted until they are repaired.
std::string AgentHookPanel::placementNote() const {
    if (m_kind == Kind::openCode)
        return "After moving the app, use Repair plugin to update its path.";
    return "After moving the app, use Repair hooks to update their paths.";
}

void AgentHookPanel::refresh() {
    try {
        // On failure m_health keeps its previous value, so the titles still follow the last health
        // that was read.
        m_health = m_installer.health();
        m_error.reset();
    } catch (...) {
        // Uses the exception's own text where failureText finds one, else the generic sentence.
        m_error = failureText(std::current_exception(), operationFailed);
    }
}

// Installed means a check only: nothing is written and nothing is reported, unlike change().
void AgentHookPanel::primary() {
    if (m_health == Health::installed)
        refresh();
    else
        change(false);
}

void AgentHookPanel::change(bool remove) {
    // Install or remove the hooks.
    try {
        if (remove) {
            m_installer.remove();
        } else {
            // Refuses to install when the bundle's tool is not a runnable file, so the written
            // hooks never name a path that cannot run; removing needs no such check.
            if (!Spawn::isRunnableFile(m_installer.executable))
                throw InputError(missingTool);
            m_installer.install();
        }
    } catch (...) {
        // A failure is shown and reported as it is.
        m_error = failureText(std::current_exception(), operationFailed);
        // A failure is reported with false and returns before the refresh, so the stored health
        // stays as it was.
        m_report(*m_error, false);
        return;
    }
    // A success: the result is reported whatever the refresh finds.
    refresh();
    std::string result;
    switch (m_kind) {
    case Kind::claude:
        result = remove ? "Removed Oculant's Claude Code hooks."
                        : "Installed Claude Code hooks. Restart existing Claude sessions to load them.";
        break;
    case Kind::codex:
        result = remove ? "Removed Oculant's Codex hooks."
                        : "Configured Codex hooks. Review and trust them in Codex before use.";
        break;
    case Kind::openCode:
        result = remove ? "Removed Oculant's OpenCode plugin." : "Installed OpenCode plugin. Restart OpenCode to load it.";
        break;
    }
    m_report(result, true);
}

} // namespace oculant
