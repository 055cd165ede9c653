/*
 * Builds a desktop entry's Exec= value: the program path as one quoted argument, with command-line
 * escapes doubled for the string value's own escaping.
 */
#include "OculantModel/Shell/DesktopEntry.h"

#include <stdexcept>

namespace oculant::DesktopEntry {

std::string exec(const std::filesystem::path& program) {
    const std::string path = program.string();
    if (path.find_first_of("\n\r") != std::string::npos)
        throw std::runtime_error("The application's path contains a line break.");
    std::string quoted = "\"";
    for (const char character : path) {
        switch (character) {
        case '"':
        case '`':
        case '$': quoted += "\\\\"; quoted += character; break;
        // A backslash becomes four: two for the argument escape, each doubled by the string
        // escape.
        case '\\': quoted += "\\\\\\\\"; break;
        case '%': quoted += "%%"; break;
        default: quoted += character;
        }
    }
    return quoted + "\"";
}

} // namespace oculant::DesktopEntry
