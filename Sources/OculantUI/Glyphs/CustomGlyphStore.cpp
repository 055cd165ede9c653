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
#include <cerrno>
#include <unistd.h>

namespace oculant {

namespace {

[[noreturn]] void refuse(std::string_view text) {
    throw InputError(std::string(text));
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

    QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (size.width() != static_cast<int>(summary->width) || size.height() != static_cast<int>(summary->height))
        refuse(notStaticPNGText);
    QImage picture = reader.read();
    if (picture.isNull())
        refuse(notStaticPNGText);
    validateAlpha(picture);
    return picture;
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

CustomGlyph CustomGlyphStore::save(std::string_view data, const std::string& name) {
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

    CustomGlyph glyph;
    glyph.name = graphemePrefix(name, CustomGlyph::maximumNameLength);
    if (glyph.name.empty())
        glyph.name = std::string(defaultName);
    glyph.id = UUID::random();

    createDirectoryChain(m_directory / "glyphs");
    const std::filesystem::path path = file(m_directory, glyph);
    try {
        writeFileAtomically(path, std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())));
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
