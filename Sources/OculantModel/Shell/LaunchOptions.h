#pragma once

#include <string>
#include <vector>

namespace oculant {

// What the application is asked by its arguments, read before anything starts (the display
// included): its own options, then the "oculant:" links it is to open. "--" ends the options;
// every argument after it is a link, whatever it begins with. An argument beginning with "-"
// before it that is none of the options below is refused, whatever else is given.
struct LaunchOptions {
    static constexpr const char* settingsOption = "--settings";
    static constexpr const char* installDesktopEntryOption = "--install-desktop-entry";
    static constexpr const char* helpOption = "--help";
    static constexpr const char* shortHelpOption = "-h";
    static constexpr const char* endOfOptions = "--";

    enum class Action {
        start,               // start, or hand the links and the settings request to the copy that runs
        help,                // print the usage
        installDesktopEntry, // write the desktop entry for links
        refuse,              // an unknown option: print it with the usage, start nothing
    };

    Action action = Action::start;
    // The first unknown option, when the action is `refuse`.
    std::string unknownOption;
    bool settings = false;
    // In the order given.
    std::vector<std::string> links;

    // `arguments` without the program's own name.
    static LaunchOptions parse(const std::vector<std::string>& arguments);

    friend bool operator==(const LaunchOptions&, const LaunchOptions&) = default;
};

} // namespace oculant
