/*
 * Maps the outcomes of `readBoundedFile` onto the errors the header promises. A non-regular or
 * oversized file becomes an InputError, an empty result a missing FileError, and an empty file the
 * size text.
 */
#include "OculantServices/ChosenFile.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cerrno>
#include <optional>

namespace oculant {

std::string readChosenFile(const std::filesystem::path& path, std::size_t limit, std::string_view notRegularText,
                           std::string_view sizeText) {
    // A relative path is rejected before any file call, with the same text as a non-regular file.
    if (path.empty() || !path.is_absolute())
        throw InputError(std::string(notRegularText));
    std::optional<std::string> bytes;
    try {
        bytes = readBoundedFile(path, limit);
    } catch (const FileError& error) {
        if (error.kind() == FileError::Kind::notRegularFile)
            throw InputError(std::string(notRegularText));
        if (error.kind() == FileError::Kind::tooLarge)
            throw InputError(std::string(sizeText));
        throw;
    }
    // An empty result from `readBoundedFile` is reported as a missing file with ENOENT.
    if (!bytes)
        throw FileError(FileError::Kind::missing, ENOENT, systemErrorText("Read " + path.string(), ENOENT), path);
    if (bytes->empty())
        throw InputError(std::string(sizeText));
    return std::move(*bytes);
}

} // namespace oculant
