#include "OculantControl/Protocol/InputError.h"
#include "OculantPlatform/Foundation/Files.h"
#include "OculantUI/Glyphs/CustomGlyphStore.h"
#include "OculantUI/Glyphs/GlyphImageQt.h"

#include "support/PNGChunks.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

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
