#include "OculantUI/Glyphs/CustomGlyphStore.h"

#include "OculantControl/Protocol/InputError.h"
#include "OculantServices/Glyphs/PNGChunks.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantPlatform/Foundation/Graphemes.h"
#include "OculantPlatform/Foundation/UUID.h"
#include "OculantUI/Glyphs/GlyphImageQt.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <unistd.h>

namespace oculant {

namespace {

[[noreturn]] void refuse(std::string_view text) {
    throw InputError(std::string(text));
}

// A decoded picture needs at most 512 × 512 pixels of 8 bytes: the reader may allocate no more
// than twice that, in megabytes.
constexpr int decodeAllocationLimit = 4;

// The PNG decoded into an image of `size` and `format` whose bytes all start as `fill`. Null
// when the reader fails, or puts the picture anywhere but in that image, so that what it left
// unwritten cannot be told.
QImage decodeOver(const QByteArray& bytes, QSize size, QImage::Format format, unsigned char fill) {
    if (format == QImage::Format_Invalid)
        return {};
    QImage image(size, format);
    if (image.isNull())
        return {};
    std::memset(image.bits(), fill, static_cast<std::size_t>(image.sizeInBytes()));
    const uchar* const memory = image.constBits();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(decodeAllocationLimit);
    if (!reader.read(&image) || image.constBits() != memory || image.format() != format || image.size() != size)
        return {};
    return image;
}

// Whether two pictures of one size have the same pixels, compared at 16 bits a channel so that
// no difference of any stored bit is rounded away.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    const QImage wideA = a.convertToFormat(QImage::Format_RGBA64);
    const QImage wideB = b.convertToFormat(QImage::Format_RGBA64);
    const auto rowBytes = static_cast<std::size_t>(a.width()) * 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(wideA.constScanLine(y), wideB.constScanLine(y), rowBytes) != 0)
            return false;
    return true;
}

QImage pixelBuffer(int width, int height) {
    QImage buffer(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (buffer.isNull())
        refuse(CustomGlyphStoring::preparePixelsText);
    buffer.fill(Qt::transparent);
    return buffer;
}

} // namespace

CustomGlyphStore::CustomGlyphStore(std::filesystem::path directory) : m_directory(std::move(directory)) {}

QImage CustomGlyphStore::decode(std::string_view data) {
    if (data.empty() || data.size() > inputLimit)
        refuse(notStaticPNGText);
    const auto summary = scanPNG(data);
    if (!summary || summary->animated || summary->width < 1 || summary->width > maximumSide || summary->height < 1 ||
        summary->height > maximumSide)
        refuse(notStaticPNGText);
    // 1. Only the chunks the pixels need, with image data that inflates to what the header
    //    says: text and profiles, and data past the image, are never inflated.
    const auto pixels = pixelChunksOnly(data);
    if (!pixels)
        refuse(notStaticPNGText);
    const QByteArray bytes(pixels->data(), static_cast<qsizetype>(pixels->size()));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (size.width() != static_cast<int>(summary->width) || size.height() != static_cast<int>(summary->height))
        refuse(notStaticPNGText);
    // 2. Decoded twice, over bytes that start all clear and all set: a decoder that leaves
    //    any byte of a pixel unwritten (Qt's, for 16-bit truecolour with a transparency key)
    //    gives two pictures that differ, and the picture is refused instead of carrying
    //    whatever the memory held.
    const QImage::Format format = reader.imageFormat();
    const QImage clear = decodeOver(bytes, size, format, 0x00);
    const QImage set = decodeOver(bytes, size, format, 0xFF);
    if (clear.isNull() || set.isNull() || !samePixels(clear, set))
        refuse(incompleteText);
    validateAlpha(clear);
    return clear;
}

void CustomGlyphStore::validateAlpha(const QImage& picture) {
    QImage buffer = pixelBuffer(picture.width(), picture.height());
    {
        QPainter painter(&buffer);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), picture);
    }
    const uchar* bytes = buffer.constBits();
    if (!bytes)
        refuse(readPixelsText);
    bool transparent = false;
    bool visible = false;
    const auto rowBytes = static_cast<std::size_t>(buffer.width()) * 4;
    for (int y = 0; y < buffer.height(); ++y) {
        const uchar* row = buffer.constScanLine(y);
        for (std::size_t alpha = 3; alpha < rowBytes; alpha += 4) {
            (row[alpha] == 0 ? transparent : visible) = true;
            if (transparent && visible)
                return;
        }
    }
    refuse(visibilityText);
}

QImage CustomGlyphStore::canvas(const QImage& picture, int width, int height) {
    QImage buffer = pixelBuffer(width, height);
    const double scale = std::min(static_cast<double>(width) / picture.width(),
                                  static_cast<double>(height) / picture.height());
    const double drawnWidth = scale * picture.width();
    const double drawnHeight = scale * picture.height();
    {
        QPainter painter(&buffer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fractional positions stay fractional.
        painter.drawImage(QRectF((width - drawnWidth) * 0.5, (height - drawnHeight) * 0.5, drawnWidth, drawnHeight),
                          picture);
        // Every pixel black, keeping its alpha: the picture's own colours go.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, width, height), Qt::black);
    }
    if (buffer.isNull())
        refuse(resizeText);
    return buffer;
}

std::string CustomGlyphStore::render(std::string_view data) const {
    const QImage picture = decode(data);
    const QImage icon = canvas(picture, storedWidth, storedHeight);
    validateAlpha(icon);

    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.canWrite())
        refuse(prepareText);
    if (!writer.write(icon))
        refuse(encodeText);
    return encoded.toStdString();
}

CustomGlyph CustomGlyphStore::store(std::string_view encoded, const std::string& name) {
    CustomGlyph glyph;
    glyph.name = graphemePrefix(name, CustomGlyph::maximumNameLength);
    if (glyph.name.empty())
        glyph.name = std::string(defaultName);
    glyph.id = UUID::random();

    createDirectoryChain(m_directory / "glyphs");
    const std::filesystem::path path = file(m_directory, glyph);
    try {
        writeFileAtomically(path, encoded);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
    return glyph;
}

GlyphImage CustomGlyphStore::image(const CustomGlyph& glyph) const {
    const QImage picture = decode(readInput(file(m_directory, glyph)));
    if (picture.width() != storedWidth || picture.height() != storedHeight)
        refuse(invalidStoredText);
    GlyphImage image;
    image.representations.push_back(glyphBitmap(canvas(picture, storedWidth / 2, storedHeight / 2)));
    image.representations.push_back(glyphBitmap(canvas(picture, storedWidth, storedHeight)));
    image.isTemplate = true;
    image.accessibilityDescription = "Oculant, " + glyph.name;
    return image;
}

void CustomGlyphStore::remove(const CustomGlyph& glyph) {
    const std::filesystem::path path = file(m_directory, glyph);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        throw FileError(FileError::Kind::system, error, systemErrorText("Remove " + path.string(), error));
    }
}

} // namespace oculant
