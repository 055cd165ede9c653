/*
 * Turns the argument list into one LaunchOptions in a single pass. Arguments that do not start
 * with "-", and every argument after "--", become links in their order; known options set flags;
 * only the first unknown option is kept. The action is chosen after the loop, so the order of the
 * options never changes it.
 */
#include "OculantModel/Shell/LaunchOptions.h"

namespace oculant {

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    bool help = false;
    bool install = false;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // An empty argument does not start with '-' and becomes a link, while a lone "-" is not
        // "--" and ends up as the unknown option.
        if (optionsEnded || !argument.starts_with('-')) {
            options.links.push_back(argument);
        } else if (argument == endOfOptions) {
            optionsEnded = true;
        } else if (argument == helpOption || argument == shortHelpOption) {
            help = true;
        } else if (argument == installDesktopEntryOption) {
            install = true;
        } else if (argument == settingsOption) {
            options.settings = true;
        } else if (options.unknownOption.empty()) {
            options.unknownOption = argument;
        }
    }
    // An unknown option outranks every other: none of them is carried out.
    if (!options.unknownOption.empty())
        options.action = Action::refuse;
    else if (help)
        options.action = Action::help;
    else if (install)
        options.action = Action::installDesktopEntry;
    return options;
}

} // namespace oculant
