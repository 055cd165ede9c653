/*
 * Gives the agent-tool installers shared steps for editing one tool's files. It has a bounded
 * read, a backup under a random name and an atomic replace. The replace compares the file with
 * bytes from an earlier `read` just before it lands. Two path helpers find where a write through
 * symbolic links would end up.
 */
#include "OculantControl/Agents/AgentFileEditing.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/UTF8.h"
#include "OculantPlatform/Foundation/UUID.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace oculant::AgentFileEditing {

namespace {

constexpr const char* toolUnavailable = "The command line tool isn't available in this copy of Oculant.";

std::string changedWhileEditing(AgentHookTool tool) {
    return std::string(title(tool)) + " settings changed while Oculant was editing them. Try again.";
}

} // namespace

std::optional<std::string> read(const std::filesystem::path& file) {
    return readBoundedFile(file, readLimit);
}

std::string checkedExecutablePath(const std::filesystem::path& executable) {
    const std::string& path = executable.native();
    // Checks run on the native string, which can hold an embedded NUL that a shell command could
    // not carry.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos || !UTF8::isValid(path))
        throw InputError(toolUnavailable);
    return path;
}

std::filesystem::path backup(const std::filesystem::path& folder, std::string_view prefix, std::string_view bytes) {
    // The random UUID makes clashes with earlier backups in the same folder unlikely; the new-file
    // write refuses any that happen.
    const auto path = folder / (std::string(prefix) + "-" + UUID::random().string() + ".backup");
    writeNewFile(path, bytes);
    return path;
}

void requireUnchanged(const std::filesystem::path& file, const std::optional<std::string>& expected,
                      AgentHookTool tool, const std::function<void()>& beforeCheck) {
    if (beforeCheck)
        beforeCheck();
    // Two absent values compare equal, so a file that is still missing passes and one that
    // appeared meanwhile fails; a FileError from read propagates.
    if (read(file) != expected)
        throw InputError(changedWhileEditing(tool));
}

void replace(const std::filesystem::path& file, std::string_view data, const std::optional<std::string>& expected,
             AgentHookTool tool, const std::function<void()>& beforeCheck) {
    // The atomic write would make a missing folder; the installers create only the folder they
    // may (not, say, the folder a link points into).
    struct stat folder {};
    int error = 0;
    // stat follows links, so a parent that is a link to a directory passes; a missing parent gives
    // ENOENT, a non-directory ENOTDIR.
    if (::stat(file.parent_path().c_str(), &folder) != 0)
        error = errno;
    else if (!S_ISDIR(folder.st_mode))
        error = ENOTDIR;
    if (error != 0)
        throw FileError(FileError::Kind::system, error, systemErrorText("Write " + file.string(), error), file);
    writeFileAtomicallyChecked(file, data, [&] { requireUnchanged(file, expected, tool, beforeCheck); });
}

std::filesystem::path resolvingLinks(const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    // On any error the input path is returned as given.
    return error ? path : resolved;
}

std::filesystem::path writeTarget(const std::filesystem::path& path) {
    // A link that names a missing file stops resolvingLinks at the link itself: follow such
    // links one by one first, as many as the system would.
    constexpr int linkLimit = 40;
    std::filesystem::path current = path;
    for (int links = 0;; ++links) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(current, error);
        // A path that is not a link, or cannot be examined, ends the walk; resolvingLinks handles
        // the rest.
        if (error || !std::filesystem::is_symlink(status))
            break;
        auto target = std::filesystem::read_symlink(current, error);
        if (error)
            break;
        // The limit is tested only after another link has been read, so a chain of 40 links
        // resolves and the 41st throws.
        if (links == linkLimit)
            throw FileError(FileError::Kind::system, ELOOP,
                            systemErrorText("Resolve " + path.string(), ELOOP));
        // A relative target resolves against the link's own folder: link /a/b naming c leads to
        // /a/c.
        current = target.is_absolute() ? std::move(target) : current.parent_path() / target;
    }
    return resolvingLinks(current);
}

} // namespace oculant::AgentFileEditing
