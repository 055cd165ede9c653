#pragma once

#include <array>
#include <string>

namespace oculant {

class AppModel;
struct CommandLineInstallation;

// The Automation page's texts and what its controls change: the links switch, the command-line
// link and the way out of paused automation. The hook panels of the coding agents are their own.
struct AutomationContent {
    static constexpr const char* controlEyebrow = "CONTROL";
    static constexpr const char* linksTitle = "Allow automation links";
    static constexpr const char* linksDetail = "Allows oculant://awake, oculant://stop and oculant://toggle links.";
    static constexpr const char* commandLineTitle = "Command line tool";
    static constexpr const char* commandLineDetail =
        "Install into ~/.local/bin. Add that directory to your PATH if needed.";
    static constexpr const char* commandLineInstalledDetail =
        "Installed in ~/.local/bin. Add that directory to your PATH if needed.";
    static constexpr const char* installTitle = "Install command line tool";
    static constexpr const char* removeTitle = "Remove command line tool";
    static constexpr const char* pausedTitle = "Automation paused";
    static constexpr const char* pausedDetail = "CLI starts, links and agent renewals are blocked.";
    static constexpr const char* resumeTitle = "Resume automation";
    static constexpr std::array<const char*, 6> exampleCommands{
        "oculant on --for 2h",          "oculant hold --label build --ttl 10m", "oculant hold --id ID --ttl 10m",
        "oculant release --id ID",      "oculant run -- make test",             "oculant status --json",
    };
    static constexpr const char* note = "Each hold returns its own ID. Renew that ID while the agent works, then release it.";

    // The command-line button's label for the link as it is now.
    static std::string commandLineButtonTitle(const CommandLineInstallation& installation);
    // The command-line row's detail for the link as it is now: where it goes, or where it is.
    static std::string commandLineDetailFor(const CommandLineInstallation& installation);
    // Installs the link, or removes it when it is installed; the sentence or the failure's text
    // becomes the model's message.
    static void changeCommandLineInstallation(AppModel& model, const CommandLineInstallation& installation);
    // Stores the links switch through the model's settings setter (which reports a failed save).
    static void setURLAutomation(AppModel& model, bool allowed);
    // The paused row is shown exactly while the engine's automation is paused.
    static bool showsPausedRow(const AppModel& model);
};

} // namespace oculant
