#include "OculantModel/Shell/URLHandlerEntry.h"

#include "OculantModel/Shell/DesktopEntry.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/UserDataFolder.h"

namespace oculant::URLHandlerEntry {

std::optional<std::filesystem::path> defaultPath() {
    const auto data = userDataFolder();
    if (!data)
        return std::nullopt;
    return *data / "applications" / DesktopEntry::name;
}

std::string text(const std::filesystem::path& program) {
    return "[Desktop Entry]\nType=Application\nName=Oculant\nExec=" + DesktopEntry::exec(program) +
           " %U\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/oculant;\n";
}

void install(const std::filesystem::path& entry, const std::filesystem::path& program) {
    writeFileAtomically(entry, text(program));
}

} // namespace oculant::URLHandlerEntry
