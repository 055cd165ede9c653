/*
 * Checks how the font registry lists font files from a bundle's Fonts folder, registers them once
 * per registry and reports the families it ends up with. It also checks how design font roles pick
 * those families or fall back to system fonts. registerBundledFonts returns a family list and
 * fixes the registry's availableFamilies, which later calls return unchanged. The DesignFont roles
 * take the family list they may use, so fallbacks are tested by passing shorter lists.
 */
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Typography/FontRegistry.h"
#include "support/BuiltBundle.h"

#include "support/TempDir.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <gtest/gtest.h>

using namespace oculant;
using namespace oculant::test;

namespace {

// Reduces the paths to bare file names, so results compare the same whatever the temporary folder
// is.
std::vector<std::string> names(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> result;
    for (const auto& file : files)
        result.push_back(file.filename().string());
    return result;
}

} // namespace

TEST(FontRegistry, FilesAreTakenInNameOrderAcrossBothExtensions) {
    TempDir bundle;
    for (const char* name : {"b.ttf", "a.otf", "C.ttf", "notes.txt", "c.otf"})
        writeFile(bundle / ("Fonts/" + std::string(name)), "");
    // Neither this subfolder's font nor notes.txt appears in the result.
    writeFile(bundle / "Fonts/deeper/d.ttf", "");
    // The order is by character code, so uppercase C sorts before lowercase a.
    EXPECT_EQ(names(FontRegistry::fontURLs(bundle.path())),
              (std::vector<std::string>{"C.ttf", "a.otf", "b.ttf", "c.otf"}));
    TempDir empty;
    // A bundle without a Fonts folder gives an empty list.
    EXPECT_TRUE(FontRegistry::fontURLs(empty.path()).empty());
}

TEST(FontRegistry, RegistersOnceAndKeepsTheFirstResult) {
    // Recorded so the later check can show that the second call registered nothing new.
    const bool barlowBefore = QFontDatabase::families().contains("Barlow");
    FontRegistry registry;
    // Before any registration there is no result at all.
    EXPECT_FALSE(registry.availableFamilies());
    TempDir empty;
    // An empty bundle adds nothing, so the result depends only on fonts the process already has.
    const auto first = registry.registerBundledFonts(empty.path());
    // Whatever the process has of the three, in the registry's order, and nothing else.
    std::vector<std::string> expected;
    // Read after the call, so it includes anything the call registered.
    const QStringList families = QFontDatabase::families();
    for (const auto family : FontRegistry::families)
        if (families.contains(QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()))))
            expected.emplace_back(family);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(registry.availableFamilies(), first);

    // An incomplete result stays: a later call registers nothing, whatever bundle it names.
    EXPECT_EQ(registry.registerBundledFonts(builtBundle), first);
    EXPECT_EQ(QFontDatabase::families().contains("Barlow"), barlowBefore);

    FontRegistry complete;
    // A fresh registry is not held to the first registry's stored result.
    EXPECT_EQ(complete.registerBundledFonts(builtBundle),
              (std::vector<std::string>{"Barlow Condensed", "Barlow", "JetBrains Mono"}));
}

TEST(DesignFont, RolesUseTheBundledFacesOrFallBack) {
    FontRegistry registry;
    const auto all = registry.registerBundledFonts(builtBundle);
    // The role checks below need all three families.
    ASSERT_EQ(all.size(), 3u);

    const QFont heading = DesignFont::heading(20, all);
    // QFontInfo reports the face actually matched, not only the requested family.
    EXPECT_EQ(QFontInfo(heading).family(), "Barlow Condensed");
    EXPECT_EQ(QFontInfo(heading).styleName(), "ExtraBold");
    EXPECT_DOUBLE_EQ(heading.pointSizeF(), 20);
    EXPECT_EQ(QFontInfo(DesignFont::wordmark(20, all)).styleName(), "ExtraBold Italic");
    EXPECT_EQ(QFontInfo(DesignFont::sans(13, DesignFont::Weight::semibold, all)).styleName(), "SemiBold");
    EXPECT_EQ(QFontInfo(DesignFont::sans(13, DesignFont::Weight::medium, all)).styleName(), "Medium");
    EXPECT_EQ(QFontInfo(DesignFont::mono(11, all)).family(), "JetBrains Mono");

    // Without Barlow, sans is the system's semibold while heading keeps its condensed face.
    const std::vector<std::string> withoutBarlow{"Barlow Condensed", "JetBrains Mono"};
    const QFont sans = DesignFont::sans(13, DesignFont::Weight::semibold, withoutBarlow);
    // The fallbacks are checked on the requested QFont rather than through QFontInfo.
    EXPECT_EQ(sans.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(sans.weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(sans.pointSizeF(), 13);
    EXPECT_EQ(QFontInfo(DesignFont::heading(20, withoutBarlow)).family(), "Barlow Condensed");

    // Without any: heavy system fonts, upright, and the system's monospaced font.
    const QFont wordmark = DesignFont::wordmark(18, {});
    EXPECT_EQ(wordmark.weight(), QFont::ExtraBold);
    // With no bundled faces the wordmark is upright, unlike its bundled ExtraBold Italic face.
    EXPECT_FALSE(wordmark.italic());
    EXPECT_EQ(DesignFont::mono(11, {}).family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}
