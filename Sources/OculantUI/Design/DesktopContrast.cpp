/*
 * Decides from desktop hints whether increased contrast is wanted, and keeps
 * ApplicationAppearance's flag in step with that decision. The flag is written, and reapplyPalette
 * runs, only when the decision flips. Destruction turns the flag back off if this object had
 * turned it on.
 */
#include "OculantUI/Design/DesktopContrast.h"

#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Design/PaletteFollowing.h"

#include <algorithm>
#include <cctype>

namespace oculant {

namespace {

// Removes spaces, hyphens and underscores and lower-cases the rest, so a name like "Foo
// High-Contrast" becomes "foohighcontrast" and matches.
bool namesHighContrast(const std::string& name) {
    static constexpr std::string_view marker = "highcontrast";
    std::string folded;
    folded.reserve(name.size());
    for (const char character : name)
        if (character != ' ' && character != '-' && character != '_')
            folded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(character))));
    return folded.find(marker) != std::string::npos;
}

} // namespace

bool asksIncreasedContrast(const ContrastHints& hints) {
    // Only the value 1 counts; 0, any other number or an absent value falls through to the next
    // hint.
    if (hints.portalContrast == 1u)
        return true;
    // An absent optional compares unequal to true, so only an explicit true counts.
    if (hints.gnomeHighContrast == true)
        return true;
    return std::any_of(hints.themeNames.begin(), hints.themeNames.end(), namesHighContrast);
}

DesktopContrast::DesktopContrast(std::unique_ptr<ContrastSource> source, QObject* parent)
    : QObject(parent), m_source(std::move(source)) {
    if (!m_source)
        return;
    // The source ends with this object, and with it its calls.
    m_source->start([this](const ContrastHints& hints) { follow(hints); });
}

DesktopContrast::~DesktopContrast() {
    // The source is dropped first, so no callback can reach follow while the flag is being reset.
    m_source.reset();
    if (m_increased) {
        ApplicationAppearance::setIncreasedContrast(false);
        reapplyPalette();
    }
}

// The hints are stored even when the decision is unchanged, so hints() always shows the latest
// ones.
void DesktopContrast::follow(const ContrastHints& hints) {
    m_hints = hints;
    const bool increased = asksIncreasedContrast(hints);
    if (increased == m_increased)
        return;
    m_increased = increased;
    ApplicationAppearance::setIncreasedContrast(increased);
    reapplyPalette();
}

} // namespace oculant
