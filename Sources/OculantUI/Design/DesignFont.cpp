/*
 * Builds the fonts of four roles, heading, sans, wordmark and mono, from a list of available
 * family names. Each role uses its bundled face when the list contains that face's family, and
 * otherwise a system font of the same point size. The overloads that take only a size get the list
 * from FontRegistry on every call: the families already registered if it has them, else the result
 * of registering the resource bundle's fonts at that moment.
 */
#include "OculantUI/Design/DesignFont.h"

#include "OculantModel/ResourceBundle.h"
#include "OculantUI/Typography/FontRegistry.h"

#include <QFontDatabase>

#include <algorithm>
#include <array>

namespace oculant::DesignFont {

namespace {

// A face of the bundle as Qt selects it: the PostScript name's family and style.
struct Face {
    const char* family;
    const char* style;
    QFont::Weight weight;
    bool italic;
};

constexpr Face headingFace{"Barlow Condensed", "ExtraBold", QFont::ExtraBold, false};
constexpr Face wordmarkFace{"Barlow Condensed", "ExtraBold Italic", QFont::ExtraBold, true};
constexpr Face monoFace{"JetBrains Mono", "Medium", QFont::Medium, false};
constexpr std::array<Face, 3> sansFaces{{
    {"Barlow", "Regular", QFont::Normal, false},
    {"Barlow", "Medium", QFont::Medium, false},
    {"Barlow", "SemiBold", QFont::DemiBold, false},
}};
// Parallel to sansFaces by index, so both arrays are read with the same Weight position.
constexpr std::array<QFont::Weight, 3> systemWeights{QFont::Normal, QFont::Medium, QFont::DemiBold};

// When the registry has no list yet, this call performs the registration, so the first role asked
// triggers it.
std::vector<std::string> registeredFamilies() {
    if (auto families = FontRegistry::shared().availableFamilies())
        return std::move(*families);
    return FontRegistry::shared().registerBundledFonts(applicationResourceBundle());
}

// Exact, case-sensitive comparison of whole family names; an empty list always selects the system
// fallback.
bool has(const std::vector<std::string>& families, std::string_view family) {
    return std::find(families.begin(), families.end(), family) != families.end();
}

// The style name is set besides weight and italic so that Qt picks the exact bundled face, such as
// "ExtraBold Italic", rather than synthesising one.
QFont face(const Face& face, double size) {
    QFont font(QString::fromLatin1(face.family));
    font.setStyleName(QString::fromLatin1(face.style));
    font.setWeight(face.weight);
    font.setItalic(face.italic);
    font.setPointSizeF(size);
    return font;
}

// Italic is forced off, which keeps the wordmark's fallback upright even though its bundled face
// is italic.
QFont systemFont(double size, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setWeight(weight);
    font.setItalic(false);
    return font;
}

} // namespace

QFont heading(double size, const std::vector<std::string>& families) {
    return has(families, headingFace.family) ? face(headingFace, size) : systemFont(size, QFont::ExtraBold);
}

QFont sans(double size, Weight weight, const std::vector<std::string>& families) {
    // Enumerators convert to 0, 1 and 2 in declaration order; for example semibold gives 2,
    // selecting "Barlow SemiBold" or a DemiBold system font.
    const auto index = static_cast<std::size_t>(weight);
    return has(families, sansFaces[index].family) ? face(sansFaces[index], size) : systemFont(size, systemWeights[index]);
}

QFont wordmark(double size, const std::vector<std::string>& families) {
    return has(families, wordmarkFace.family) ? face(wordmarkFace, size) : systemFont(size, QFont::ExtraBold);
}

QFont mono(double size, const std::vector<std::string>& families) {
    if (has(families, monoFace.family))
        return face(monoFace, size);
    // Unlike the other roles, the fallback keeps the fixed font's own weight; only the size
    // changes.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size);
    return font;
}

QFont heading(double size) {
    return heading(size, registeredFamilies());
}
QFont sans(double size, Weight weight) {
    return sans(size, weight, registeredFamilies());
}
QFont wordmark(double size) {
    return wordmark(size, registeredFamilies());
}
QFont mono(double size) {
    return mono(size, registeredFamilies());
}

} // namespace oculant::DesignFont
