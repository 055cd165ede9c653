#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantUI/Glyphs/CustomGlyphStore.h"
#include "OculantUI/Glyphs/GlyphImageQt.h"

#include "support/PNGChunks.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace oculant;
using namespace oculant::test;

namespace {

std::string encoded(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toStdString();
}

// A transparent picture with an opaque disc in `colour`.
QImage disc(int width, int height, QColor colour = Qt::red) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(width * 0.2, height * 0.2, width * 0.6, height * 0.6));
    return image;
}

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// What saving the bytes gives: "saved" or the refusal's sentence.
std::string saveOutcome(CustomGlyphStore& store, const std::string& bytes) {
    try {
        store.save(bytes, "icon.png");
        return "saved";
    } catch (const InputError& error) {
        return error.what();
    }
}

const std::string notStatic = "Choose one static PNG, up to 512 \u00D7 512 pixels and 2 MB.";
const std::string visibility = "Use a visible icon on a transparent background.";

} // namespace

TEST(CustomGlyphStore, RefusesWhatIsNotOneSmallStaticIconWithTheRightText) {
    TempDir state;
    CustomGlyphStore store(state.path());
    const std::string good = encoded(disc(40, 40));

    // An opaque 16:15 picture fills the whole 32 × 30 canvas: smooth scaling blends its one
    // transparent pixel away, so only the rendering fails the check.
    QImage nearlyOpaque = filled(64, 60, Qt::blue);
    nearlyOpaque.setPixelColor(31, 29, Qt::transparent);
    EXPECT_NO_THROW(CustomGlyphStore::decode(encoded(nearlyOpaque)));

    // One visible pixel of alpha 1 passes the picture's own check.
    QImage onePixel = filled(20, 20, Qt::transparent);
    onePixel.setPixelColor(3, 3, QColor(0, 0, 0, 1));
    EXPECT_NO_THROW(CustomGlyphStore::decode(encoded(onePixel)));

    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"a static icon", good, "saved"},
        {"animated", withChunkAfterHeader(good, pngChunk("acTL", std::string("\0\0\0\2\0\0\0\0", 8))), notStatic},
        {"truncated", good.substr(0, good.size() / 2), notStatic},
        {"without its end", good.substr(0, good.size() - 12), notStatic},
        {"a damaged chunk", [&] {
             std::string damaged = good;
             damaged[good.size() - 20] ^= 0x40;
             return damaged;
         }(),
         notStatic},
        {"513 wide", encoded(disc(513, 10)), notStatic},
        {"512 square", encoded(disc(512, 512)), "saved"},
        {"not PNG", encoded(disc(40, 40), "BMP"), notStatic},
        {"empty", "", notStatic},
        {"opaque", encoded(filled(30, 30, Qt::green)), visibility},
        {"fully transparent", encoded(filled(30, 30, Qt::transparent)), visibility},
        {"loses its only transparent pixel", encoded(nearlyOpaque), visibility},
    };
    for (const auto& c : cases)
        EXPECT_EQ(saveOutcome(store, c.bytes), c.expected) << c.name;
}

TEST(CustomGlyphStore, StoresABlackFittedCentredIconPrivately) {
    TempDir state;
    CustomGlyphStore store(state.path());
    const CustomGlyph glyph = store.save(encoded(disc(100, 100, QColor(200, 30, 30))), "Red dot.png");
    EXPECT_EQ(glyph.name, "Red dot.png");

    const auto file = CustomGlyphStoring::file(state.path(), glyph);
    EXPECT_EQ(file, state.path() / "glyphs" / (glyph.id.string() + ".png"));
    EXPECT_EQ(modeOf(state.path() / "glyphs"), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);

    QImage stored(QString::fromStdString(file.string()));
    ASSERT_EQ(stored.size(), QSize(32, 30));
    stored = stored.convertToFormat(QImage::Format_ARGB32);
    int visible = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor pixel = stored.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            ++visible;
            EXPECT_EQ(pixel.red() | pixel.green() | pixel.blue(), 0) << x << "," << y;
            // The square picture becomes 30 × 30 in the middle: a clear column on each side.
            EXPECT_TRUE(x >= 1 && x <= 30) << x;
        }
    }
    EXPECT_GT(visible, 100);
    // Centred: the disc's middle row is symmetric.
    EXPECT_EQ(stored.pixelColor(8, 15).alpha(), stored.pixelColor(23, 15).alpha());

    // Loaded back as a template of 1x and 2x bitmaps.
    const GlyphImage image = store.image(glyph);
    ASSERT_EQ(image.representations.size(), 2u);
    EXPECT_EQ(QSize(image.representations[0].width, image.representations[0].height), QSize(16, 15));
    EXPECT_EQ(QSize(image.representations[1].width, image.representations[1].height), QSize(32, 30));
    EXPECT_TRUE(image.isTemplate);
    EXPECT_EQ(image.accessibilityDescription, "Oculant, Red dot.png");
    // A small picture is enlarged: 10 × 10 fills 30 rows.
    const CustomGlyph small = store.save(encoded(disc(10, 10)), "small");
    QImage enlarged(QString::fromStdString(CustomGlyphStoring::file(state.path(), small).string()));
    EXPECT_GT(enlarged.pixelColor(16, 15).alpha(), 200);
}

TEST(CustomGlyphStore, NamesLoadingAndRemoval) {
    TempDir state;
    CustomGlyphStore store(state.path());
    const std::string icon = encoded(disc(40, 40));
    EXPECT_EQ(store.save(icon, std::string(250, 'n')).name, std::string(200, 'n'));
    // Characters, not bytes: an accent stays with its letter.
    EXPECT_EQ(store.save(icon, std::string(199, 'a') + "e\u0301zzz").name, std::string(199, 'a') + "e\u0301");
    EXPECT_EQ(store.save(icon, "").name, "Custom PNG");
    EXPECT_EQ(store.save(icon, "   ").name, "   ");

    const CustomGlyph glyph = store.save(icon, "icon");
    const auto file = CustomGlyphStoring::file(state.path(), glyph);
    // A stored file that is no longer 32 × 30.
    writeFile(file, encoded(disc(64, 60)));
    try {
        store.image(glyph);
        ADD_FAILURE() << "loaded a 64 × 60 icon";
    } catch (const InputError& error) {
        EXPECT_STREQ(error.what(), "The saved custom icon is invalid. Import it again.");
    }
    store.remove(glyph);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_THROW(store.image(glyph), FileError);
    EXPECT_NO_THROW(store.remove(glyph));
}

TEST(CustomGlyphStore, AFolderThatCannotBeMadeStoresNothing) {
    TempDir state;
    writeFile(state / "glyphs", "a file where the folder goes");
    CustomGlyphStore store(state.path());
    EXPECT_THROW(store.save(encoded(disc(40, 40)), "icon"), FileError);
    EXPECT_EQ(readFile(state / "glyphs"), "a file where the folder goes");
}

TEST(GlyphImageQt, TemplatesAreTintedAndBitmapsRoundTrip) {
    const GlyphBitmap bitmap = glyphBitmap(disc(16, 15, Qt::black));
    EXPECT_EQ(glyphBitmap(toQImage(bitmap)), bitmap);
    GlyphImage image{{bitmap, glyphBitmap(disc(32, 30, Qt::black))}, true, "Oculant, Test"};
    const QIcon icon = glyphIcon(image, Qt::white);
    const QImage drawn = icon.pixmap(QSize(16, 15), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(drawn.size(), QSize(32, 30));
    EXPECT_EQ(drawn.pixelColor(16, 15).rgba(), QColor(Qt::white).rgba());
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0);
}

namespace {

// A 16 × 16 test picture in one PNG pixel format: every third pixel (on the diagonals) is the
// transparent one, the others opaque in a colour of their place.
struct PixelFormatCase {
    const char* name;
    int bitDepth;
    int colourType;
    bool keyed;    // transparency by a tRNS key, not an alpha channel
    int interlace; // 0 or 1 (Adam7)
};

bool transparentAt(int x, int y) { return (x + y) % 3 == 0; }
// The opaque pixels' colour: grey formats use the blue channel's value for all three.
QColor colourAt(int x, int y) { return QColor(255, 8 * y, 16 * x); }

// The samples of one pixel, big-endian at 16 bits.
void appendSamples(std::string& row, const PixelFormatCase& c, int x, int y) {
    const QColor colour = colourAt(x, y);
    const bool hidden = transparentAt(x, y);
    std::vector<int> samples;
    switch (c.colourType) {
    case 0: // grey, the key 0x12
        samples = {hidden ? 0x12 : colour.blue() | 1};
        break;
    case 2: // truecolour, the key 0x12 0x34 0x56
        samples = hidden ? std::vector<int>{0x12, 0x34, 0x56} : std::vector<int>{colour.red(), colour.green(), colour.blue()};
        break;
    case 3: // palette: entry 0 is the key, entry 1 + x the colour of column x
        samples = {hidden ? 0 : 1 + x};
        break;
    case 4:
        samples = {colour.blue() | 1, hidden ? 0 : 255};
        break;
    case 6:
        samples = {colour.red(), colour.green(), colour.blue(), hidden ? 0 : 255};
        break;
    }
    for (const int sample : samples) {
        row.push_back(static_cast<char>(sample));
        if (c.bitDepth == 16)
            row.push_back(static_cast<char>(sample)); // v × 257: the same value at 8 bits
    }
}

std::string pixelFormatPNG(const PixelFormatCase& c) {
    std::string chunks;
    if (c.colourType == 3) {
        std::string palette("\x12\x34\x56", 3);
        for (int x = 0; x < 16; ++x)
            palette += {static_cast<char>(255), 0, static_cast<char>(16 * x)};
        chunks += pngChunk("PLTE", palette);
        chunks += pngChunk("tRNS", std::string("\0", 1));
    } else if (c.keyed) {
        const std::string key = c.colourType == 0 ? std::string("\x00\x12", 2) : std::string("\x00\x12\x00\x34\x00\x56", 6);
        std::string scaled = key;
        if (c.bitDepth == 16)
            for (std::size_t i = 0; i < key.size(); i += 2)
                scaled[i] = key[i + 1];
        chunks += pngChunk("tRNS", scaled);
    }
    std::string data;
    const auto rowsOf = [&](int x0, int y0, int across, int down) {
        for (int y = y0; y < 16; y += down) {
            std::string row(1, '\0');
            for (int x = x0; x < 16; x += across)
                appendSamples(row, c, x, y);
            if (row.size() > 1)
                data += row;
        }
    };
    if (c.interlace == 0)
        rowsOf(0, 0, 1, 1);
    else
        for (const auto& [x, y, across, down] : std::vector<std::array<int, 4>>{
                 {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}})
            rowsOf(x, y, across, down);
    return rawPNG(16, 16, c.bitDepth, c.colourType, zlibStream(data), chunks, c.interlace);
}

// Where the decoded picture differs from what the PNG holds, or "" when it does not.
std::string pixelDifferences(const QImage& picture, const PixelFormatCase& c) {
    const QImage plain = picture.convertToFormat(QImage::Format_ARGB32);
    std::string differences;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QColor shown = plain.pixelColor(x, y);
            QColor expected = colourAt(x, y);
            if (c.colourType == 0 || c.colourType == 4)
                expected = QColor(expected.blue() | 1, expected.blue() | 1, expected.blue() | 1);
            if (c.colourType == 3)
                expected.setGreen(0); // the palette has one colour a column
            const bool same = transparentAt(x, y) ? shown.alpha() == 0 : shown == expected;
            if (!same && differences.size() < 200)
                differences += std::to_string(x) + "," + std::to_string(y) + " ";
        }
    return differences;
}

} // namespace

// Every pixel format decodes to exactly the pixels the PNG holds, or is refused in words: a
// decoder that leaves part of a picture unwritten (Qt's, for 16-bit truecolour with a
// transparency key) never passes whatever the memory held into a stored icon.
TEST(CustomGlyphStore, DecodesEveryPixelOrRefusesInWords) {
    const PixelFormatCase cases[] = {
        {"16-bit truecolour with a key", 16, 2, true, 0},
        {"16-bit grey with a key", 16, 0, true, 0},
        {"8-bit truecolour with a key", 8, 2, true, 0},
        {"8-bit grey with a key", 8, 0, true, 0},
        {"a palette with a transparent entry", 8, 3, true, 0},
        {"16-bit truecolour and alpha", 16, 6, false, 0},
        {"8-bit grey and alpha", 8, 4, false, 0},
        {"8-bit truecolour and alpha, interlaced", 8, 6, false, 1},
        {"16-bit truecolour with a key, interlaced", 16, 2, true, 1},
    };
    for (const PixelFormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = pixelFormatPNG(c);
        try {
            const QImage picture = CustomGlyphStore::decode(bytes);
            EXPECT_EQ(pixelDifferences(picture, c), "");
        } catch (const InputError& error) {
            EXPECT_EQ(error.what(), std::string(CustomGlyphStoring::incompleteText));
            // Only a keyed 16-bit picture is one this platform's decoder leaves part of.
            EXPECT_TRUE(c.keyed && c.bitDepth == 16);
        }
        // Twice the same outcome, byte for byte.
        std::string first, second;
        try {
            first = CustomGlyphStore({}).render(bytes);
            second = CustomGlyphStore({}).render(bytes);
        } catch (const InputError&) {
        }
        EXPECT_EQ(first, second);
    }
}

// Image data that inflates past the picture (a small file that would inflate to gigabytes) is
// refused before it is decoded; text that would, is left out unread.
TEST(CustomGlyphStore, InflatesNothingButThePicture) {
    const PixelFormatCase rgba{"8-bit truecolour and alpha", 8, 6, false, 0};
    std::string rows;
    for (int y = 0; y < 16; ++y) {
        rows.push_back('\0');
        for (int x = 0; x < 16; ++x)
            appendSamples(rows, rgba, x, y);
    }
    const std::string plain = rawPNG(16, 16, 8, 6, zlibStream(rows));
    const std::string hugeData = rawPNG(16, 16, 8, 6, zlibOfPrefixAndZeros(rows, 1800));
    const std::string hugeText = rawPNG(16, 16, 8, 6, zlibStream(rows),
                                        pngChunk("zTXt", std::string("Comment\0\0", 9) + zlibOfPrefixAndZeros("", 1800)));
    ASSERT_LT(hugeData.size(), 2'000'000u);
    ASSERT_LT(hugeText.size(), 2'000'000u);

    TempDir state;
    CustomGlyphStore store(state.path());
    EXPECT_EQ(saveOutcome(store, hugeData), notStatic);
    EXPECT_EQ(store.render(hugeText), store.render(plain));
}

// A chunk repeated many times (a transparency key, a palette) reaches the decoder once: the
// picture is the one a single chunk gives, and the decoder warns of nothing.
TEST(CustomGlyphStore, ARepeatedChunkReachesTheDecoderOnce) {
    // 16 × 16 truecolour: black, which the key makes transparent, around a red square.
    std::string rows;
    for (int y = 0; y < 16; ++y) {
        rows.push_back('\0');
        for (int x = 0; x < 16; ++x)
            rows += x >= 4 && x < 12 && y >= 4 && y < 12 ? std::string("\xFF\0\0", 3) : std::string(3, '\0');
    }
    const std::string data = zlibStream(rows);
    const std::string key = pngChunk("tRNS", std::string(6, '\0'));
    std::string keys;
    for (int copy = 0; copy < 20'000; ++copy)
        keys += key;
    const std::string once = rawPNG(16, 16, 8, 2, data, key);
    const std::string repeated = rawPNG(16, 16, 8, 2, data, keys);
    ASSERT_LT(repeated.size(), 2'000'000u);

    static int warnings = 0;
    warnings = 0;
    // The decoder's library says what it skips through Qt's log, at any level.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {
        ++warnings;
    });
    std::string fromOnce, fromRepeated;
    try {
        fromOnce = CustomGlyphStore({}).render(once);
        fromRepeated = CustomGlyphStore({}).render(repeated);
    } catch (const InputError& error) {
        ADD_FAILURE() << error.what();
    }
    qInstallMessageHandler(previous);
    EXPECT_FALSE(fromOnce.empty());
    EXPECT_EQ(fromRepeated, fromOnce);
    EXPECT_EQ(warnings, 0);
}
