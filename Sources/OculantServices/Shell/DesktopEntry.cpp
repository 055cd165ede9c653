/*
 * Builds escaped text for desktop entry files: Exec= arguments and plain string values. exec()
 * rejects a path with a line break and hands it to argument(), which applies the command-line
 * quoting and the string-value escape in one pass.
 */
#include "OculantServices/Shell/DesktopEntry.h"

#include <stdexcept>

namespace oculant::DesktopEntry {

std::string argument(std::string_view text) {
    if (text.find_first_of("\n\r") != std::string_view::npos)
        throw std::runtime_error("A desktop entry's command can't contain a line break.");
    std::string quoted = "\"";
    for (const char character : text) {
        switch (character) {
        case '"':
        case '`':
        // A backslash for the command line, itself doubled for the string value, so '$' is written
        // as \\$.
        case '$': quoted += "\\\\"; quoted += character; break;
        // Escaped once for the command line, then each of those two doubled again: four
        // backslashes in the file.
        case '\\': quoted += "\\\\\\\\"; break;
        case '%': quoted += "%%"; break;
        default: quoted += character;
        }
    }
    return quoted + "\"";
}

std::string exec(const std::filesystem::path& program) {
    const std::string path = program.string();
    if (path.find_first_of("\n\r") != std::string::npos)
        throw std::runtime_error("The application's path contains a line break.");
    return argument(path);
}

std::string value(std::string_view text) {
    std::string escaped;
    for (std::size_t index = 0; index < text.size(); ++index) {
        switch (text[index]) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        // Only a leading space needs "\s"; "  a" becomes "\s a".
        case ' ': escaped += index == 0 ? "\\s" : " "; break;
        default: escaped += text[index];
        }
    }
    return escaped;
}

} // namespace oculant::DesktopEntry
