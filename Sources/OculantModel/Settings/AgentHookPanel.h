#pragma once

#include "OculantControl/Agents/AgentHookInstallation.h"
#include "OculantControl/Agents/AgentHookTool.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace oculant {

class OpenCodePluginInstallation;

// One coding agent's panel on the Automation page: the last known health of this system's hooks
// (or OpenCode plugin) and the last error, the texts shown for them, and installing, repairing,
// verifying and removing through the installer. Results and errors go to `report`. Lives on the
// main thread; the installers run synchronously (the agents' files are small).
class AgentHookPanel {
public:
    using Health = AgentHookInstallation::Health;
    // Claude Code and Codex (their hooks) or OpenCode (its plugin).
    enum class Kind { claude, codex, openCode };

    // What the panel drives; each may throw the installer's errors.
    struct Installer {
        std::function<Health()> health;
        std::function<void()> install;
        std::function<void()> remove;
        // The command-line tool the hooks run: installing needs it.
        std::filesystem::path executable;
    };

    static constexpr const char* eyebrow = "CODING AGENTS";
    static constexpr const char* missingTool = "The command line tool isn't available in this copy of Oculant.";

    // Takes a change's result: its sentence, and whether the change succeeded (a failure's text
    // otherwise).
    using Report = std::function<void(const std::string& text, bool succeeded)>;

    AgentHookPanel(Kind kind, Installer installer, Report report);
    // The Claude Code or Codex panel over `installation`.
    static AgentHookPanel hooks(const AgentHookInstallation& installation,
                                Report report);
    static AgentHookPanel openCode(const OpenCodePluginInstallation& installation,
                                   Report report);

    // Where each agent keeps the file the panel edits, under `home`.
    static std::filesystem::path settingsFile(Kind kind, const std::filesystem::path& home);
    // The tool inside the application bundle at `bundle`: "Contents/MacOS/oculant".
    static std::filesystem::path executable(const std::filesystem::path& bundle);

    Kind kind() const { return m_kind; }
    Health health() const { return m_health; }
    const std::optional<std::string>& error() const { return m_error; }

    // "Claude Code hooks", "Codex hooks", "OpenCode plugin".
    std::string title() const;
    // The error when there is one, else the health's text.
    std::string detail() const;
    // "Install hooks", "Repair hooks", "Verify hooks" (or "... plugin").
    std::string primaryTitle() const;
    // "Remove hooks" or "Remove plugin"; nothing while missing.
    std::optional<std::string> removeTitle() const;
    // The two explanations under the row: what the hooks do, and that moving the app needs a
    // repair.
    std::string explanation() const;
    std::string placementNote() const;

    static std::string healthText(Kind kind, Health health);

    // Reads the health again; a failure shows in the detail and is not reported.
    void refresh();
    // Verifies (refresh only) when installed; installs or repairs otherwise.
    void primary();
    // Installs (remove false) or removes, then refreshes and reports.
    void change(bool remove);

private:
    Kind m_kind;
    Installer m_installer;
    Report m_report;
    Health m_health = Health::missing;
    std::optional<std::string> m_error;
};

} // namespace oculant
