/*
 * Builds and writes the desktop entry text: a main section whose Exec ends in %U, then one
 * "Desktop Action" section for each entry of `actions`, each with a name, the phrase under
 * phraseKey and its own Exec carrying that action's one argument. defaultPath only places the
 * file; install writes the whole text in one atomic step.
 */
#include "OculantModel/Shell/URLHandlerEntry.h"

#include "OculantServices/Shell/DesktopEntry.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/UserDataFolder.h"

namespace oculant::URLHandlerEntry {

std::optional<std::filesystem::path> defaultPath(const UserEnvironment& environment) {
    const auto data = userDataFolder(environment);
    // Without a user data folder there is no location, and the caller gets nothing.
    if (!data)
        return std::nullopt;
    return *data / "applications" / DesktopEntry::name;
}

std::string text(const std::filesystem::path& program) {
    const std::string exec = DesktopEntry::exec(program);
    // %U is the desktop entry field code for a list of URLs, so the desktop passes the links as
    // arguments; the Actions line lists every identifier followed by ";".
    std::string entry = "[Desktop Entry]\nType=Application\nName=Oculant\nExec=" + exec +
                        " %U\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/oculant;\nActions=";
    for (const auto& action : actions)
        entry += std::string(action.identifier) + ";";
    entry += "\n";
    for (const auto& action : actions) {
        entry += "\n[Desktop Action " + std::string(action.identifier) + "]\n";
        // Names and phrases pass through DesktopEntry::value and the argument through
        // DesktopEntry::argument; the `exec` computed once is reused for every Exec line.
        entry += "Name=" + DesktopEntry::value(action.shortcut->shortTitle) + "\n";
        // Appended piece by piece: GCC 12 takes a short temporary grown by `+` for a write past
        // its inline buffer.
        entry.append(phraseKey).append("=").append(DesktopEntry::value(action.shortcut->phrase())).append("\n");
        entry += "Exec=" + exec + " " + DesktopEntry::argument(action.argument) + "\n";
    }
    return entry;
}

void install(const std::filesystem::path& entry, const std::filesystem::path& program) {
    // The text is built before the write starts, so a throw from DesktopEntry::exec leaves any
    // existing file untouched.
    writeFileAtomically(entry, text(program));
}

} // namespace oculant::URLHandlerEntry
