#pragma once

#include "OculantServices/Glyphs/CustomGlyph.h"
#include "OculantServices/Glyphs/GlyphImage.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace oculant {

// The user's imported menu-bar icons, kept as 32 × 30 black template PNGs in the state
// directory's "glyphs/<UUID>.png". Real: CustomGlyphStore (OculantUI, on the image toolkit);
// no stand-in is needed; fake: FakeCustomGlyphStore (tests/support). Refusals throw InputError
// with one of the sentences below; file-system failures throw FileError.
class CustomGlyphStoring {
public:
    virtual ~CustomGlyphStoring() = default;

    // Validates the bytes as one static PNG with transparent and visible pixels, renders it
    // black into 32 × 30 pixels and encodes that as the PNG to store. Work on the bytes alone,
    // safe on any thread: an import runs it on a worker, since a picture may take a while.
    virtual std::string render(std::string_view data) const = 0;
    // Stores a rendered icon under a new id (the folder 0700, the file 0600). The name is the
    // first 200 characters of `name`, "Custom PNG" when that is empty.
    virtual CustomGlyph store(std::string_view rendered, const std::string& name) = 0;
    // render, then store.
    CustomGlyph save(std::string_view data, const std::string& name) { return store(render(data), name); }
    // The stored icon as a 16 × 15 point template image ("Oculant, <name>"), read anew each time.
    virtual GlyphImage image(const CustomGlyph& glyph) const = 0;
    // Deletes the icon's file; a file that is already gone counts as deleted.
    virtual void remove(const CustomGlyph& glyph) = 0;

    // The bounded read of a user's file: a regular file (not a link, folder or FIFO, which are
    // refused without being opened for reading) of 1 to 2,000,000 bytes. A missing file throws
    // FileError. Safe on any thread.
    static std::string readInput(const std::filesystem::path& path);

    // "<state directory>/glyphs/<UUID>.png".
    static std::filesystem::path file(const std::filesystem::path& directory, const CustomGlyph& glyph);

    static constexpr std::size_t inputLimit = 2'000'000;
    static constexpr std::string_view defaultName = "Custom PNG";

    static constexpr std::string_view notRegularText = "Choose a regular PNG file.";
    static constexpr std::string_view sizeText = "Choose a PNG up to 2 MB.";
    static constexpr std::string_view notStaticPNGText =
        "Choose one static PNG, up to 512 \u00D7 512 pixels and 2 MB.";
    static constexpr std::string_view preparePixelsText = "Couldn't prepare the icon pixels.";
    static constexpr std::string_view readPixelsText = "Couldn't read the icon pixels.";
    static constexpr std::string_view visibilityText = "Use a visible icon on a transparent background.";
    static constexpr std::string_view resizeText = "Couldn't resize the custom icon.";
    static constexpr std::string_view prepareText = "Couldn't prepare the custom icon.";
    static constexpr std::string_view encodeText = "Couldn't encode the custom icon.";
    static constexpr std::string_view invalidStoredText = "The saved custom icon is invalid. Import it again.";
    static constexpr std::string_view incompleteText =
        "Couldn't decode every pixel of this PNG. Save it as an 8-bit PNG and import it again.";
};

} // namespace oculant
