/*
 * Finds the application bundle around an executable by checking that it sits in a Contents/MacOS/
 * folder, and reads that bundle's Info.json. main resolves this process's own executable through
 * /proc/self/exe and passes it to containing. identifier goes through info, which reads and parses
 * the file again on every call, so nothing is cached. Every failure becomes an empty object or
 * nothing.
 */
#include "OculantPlatform/Processes/ApplicationBundle.h"

#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/JSONValue.h"

#include <system_error>

namespace oculant {

std::optional<ApplicationBundle> ApplicationBundle::containing(const std::filesystem::path& executable) {
    const auto macOS = executable.parent_path();
    const auto contents = macOS.parent_path();
    // A relative path is refused because its parent names need not match the real folders. For
    // example, /x/App.app/Contents/MacOS/run gives the contents folder /x/App.app/Contents.
    if (!executable.is_absolute() || macOS.filename() != "MacOS" || contents.filename() != "Contents")
        return std::nullopt;
    return ApplicationBundle(contents);
}

std::optional<ApplicationBundle> ApplicationBundle::main() {
    std::error_code error;
    // The error-code overload of read_symlink reports failure instead of throwing.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return containing(executable);
}

std::optional<std::string> ApplicationBundle::identifier() const {
    const JSON keys = info();
    const auto* value = json::optionalKey(keys, "identifier");
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

JSON ApplicationBundle::info() const {
    const auto text = readBoundedFileQuietly(m_contents / "Info.json", maximumInfoBytes);
    if (!text)
        return JSON::object();
    try {
        JSON keys = parseJSON(*text);
        // A top-level array or scalar also gives an empty object, so callers can look up keys
        // without checking the kind.
        return keys.is_object() ? keys : JSON::object();
    } catch (const std::exception&) {
        return JSON::object();
    }
}

} // namespace oculant
