/*
 * Holds the two non-virtual parts of the glyph store: the bounded read of a chosen file and the
 * path of a stored icon's PNG.
 */
#include "OculantServices/Glyphs/CustomGlyphStoring.h"

#include "OculantServices/ChosenFile.h"

namespace oculant {

std::string CustomGlyphStoring::readInput(const std::filesystem::path& path) {
    return readChosenFile(path, inputLimit, notRegularText, sizeText);
}

std::filesystem::path CustomGlyphStoring::file(const std::filesystem::path& directory, const CustomGlyph& glyph) {
    return directory / "glyphs" / (glyph.id.string() + ".png");
}

} // namespace oculant
