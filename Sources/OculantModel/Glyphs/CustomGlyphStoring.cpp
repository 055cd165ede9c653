#include "OculantModel/Glyphs/CustomGlyphStoring.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"

#include <cerrno>

namespace oculant {

std::string CustomGlyphStoring::readInput(const std::filesystem::path& path) {
    if (path.empty() || !path.is_absolute())
        throw InputError(std::string(notRegularText));
    // One bounded read that opens without following a final link and without waiting on a
    // FIFO, then checks what it opened: nothing can be swapped in between a check and the open.
    std::optional<std::string> bytes;
    try {
        bytes = readBoundedFile(path, inputLimit);
    } catch (const FileError& error) {
        if (error.kind() == FileError::Kind::notRegularFile)
            throw InputError(std::string(notRegularText));
        if (error.kind() == FileError::Kind::tooLarge)
            throw InputError(std::string(sizeText));
        throw;
    }
    if (!bytes)
        throw FileError(FileError::Kind::missing, ENOENT, systemErrorText("Read " + path.string(), ENOENT));
    if (bytes->empty())
        throw InputError(std::string(sizeText));
    return std::move(*bytes);
}

std::filesystem::path CustomGlyphStoring::file(const std::filesystem::path& directory, const CustomGlyph& glyph) {
    return directory / "glyphs" / (glyph.id.string() + ".png");
}

} // namespace oculant
