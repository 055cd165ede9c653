/*
 * Builds the status and attention text and chooses the menu-bar icon. menuGlyph decides between an
 * imported picture and a built-in glyph frame, and as a side effect sets or clears
 * m_customGlyphIssue, which attention then reports. menuGlyphImage supplies menuGlyph with a
 * loader that keeps the loaded custom image so it can be returned, and otherwise asks the built-in
 * image source for the chosen glyph and frame.
 */
#include "OculantModel/AppModel.h"

#include "OculantCore/Power/AssertionControlling.h"
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"
#include "OculantServices/Glyphs/CustomGlyphStoring.h"
#include "OculantModel/StatusText.h"
#include "OculantModel/ModelText.h"

namespace oculant {

namespace {

// Every built-in glyph shows this frame while nothing keeps the Mac awake.
constexpr std::string_view idleFrame = "off";

// An absent glyph gives the fallback word, e.g. no idle picture gives "same".
std::string glyphPart(const std::optional<CustomGlyph>& glyph, std::string_view absent) {
    return glyph ? glyph->id.string() : std::string(absent);
}

} // namespace

std::string AppModel::statusText() const {
    return oculant::statusText(m_engine->holds(), m_now);
}

std::string AppModel::remaining(Date until, Date now) {
    return remainingText(until, now);
}

// Priority order: model message, engine attention, settings recovery, then the custom glyph issue.
// The glyph issue shows only when none of the others is present.
std::optional<std::string> AppModel::attention() const {
    if (m_message)
        return m_message;
    if (m_engine->attention())
        return m_engine->attention();
    if (m_settingsRecoveryIssue)
        return std::string(ModelText::settingsRecovery);
    return m_customGlyphIssue;
}

// The ID changes whenever anything that affects the picture changes. With a custom active picture
// and no idle one it reads "custom:" + active id + ":same:" + glyph; the built-in form depends
// only on glyph.
std::string AppModel::glyphSelectionID() const {
    const AppSettings& settings = m_preferences;
    if (settings.useCustomGlyph)
        return "custom:" + glyphPart(settings.customGlyph, "missing") + ":" +
               glyphPart(settings.customIdleGlyph, "same") + ":" + std::string(rawValue(settings.glyph));
    return "builtin:" + std::string(rawValue(settings.glyph));
}

// loadCustom reports whether a picture loaded, and is called at most twice. Fallback order: the
// chosen picture; then, when idle, the active picture; then the built-in glyph. Every path either
// clears or sets m_customGlyphIssue, so the issue disappears once loading works again.
MenuGlyphChoice AppModel::menuGlyph(const std::string& frame,
                                    const std::function<bool(const CustomGlyph&)>& loadCustom) {
    const AppSettings& settings = m_preferences;
    MenuGlyphChoice choice;
    choice.glyph = settings.glyph;

    // Built-in icons pass the caller's frame through unchanged, and any earlier custom issue is
    // cleared.
    if (!settings.useCustomGlyph) {
        assign(m_customGlyphIssue, std::optional<std::string>(), ModelField::customGlyphIssue);
        choice.frame = frame;
        return choice;
    }

    // Imported glyphs are still pictures: the frame name plays no part from here on.
    const bool awake = !m_engine->holds().empty();
    // Awake means the engine has at least one hold. When idle without an idle picture, the active
    // picture is used.
    const std::optional<CustomGlyph> chosen =
        awake ? settings.customGlyph
              : (settings.customIdleGlyph ? settings.customIdleGlyph : settings.customGlyph);

    if (chosen) {
        if (loadCustom(*chosen)) {
            assign(m_customGlyphIssue, std::optional<std::string>(), ModelField::customGlyphIssue);
            choice.custom = chosen;
            return choice;
        }
        // The idle picture failed: the active one stands in while it loads.
        if (!awake && settings.customIdleGlyph && settings.customGlyph && loadCustom(*settings.customGlyph)) {
            assign(m_customGlyphIssue,
                   std::optional<std::string>(
                       "Couldn't load the idle PNG. Using the active PNG until you import it again."),
                   ModelField::customGlyphIssue);
            choice.custom = settings.customGlyph;
            return choice;
        }
    }

    // Also reached when custom icons are on but no custom picture is set, since chosen is then
    // empty.
    assign(m_customGlyphIssue,
           std::optional<std::string>("Couldn't load the custom icon. Using " +
                                      std::string(label(settings.glyph)) +
                                      " until you import or select another icon."),
           ModelField::customGlyphIssue);
    // The caller's frame is ignored here: the built-in still frame is shown while awake, idleFrame
    // while idle.
    choice.frame = std::string(awake ? stillFrame(settings.glyph) : idleFrame);
    return choice;
}

// custom is filled only by a load that did not throw, and it is returned only when menuGlyph
// picked a custom picture. Otherwise the built-in image for choice.glyph and choice.frame is
// returned.
std::optional<GlyphImage> AppModel::menuGlyphImage(const std::string& frame) {
    std::optional<GlyphImage> custom;
    const MenuGlyphChoice choice = menuGlyph(frame, [&](const CustomGlyph& glyph) {
        try {
            custom = m_customGlyphs->image(glyph);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
    if (choice.custom)
        return custom;
    return m_glyphImages->image(choice.glyph, choice.frame);
}

std::set<std::string> AppModel::nativeAssertionTypes() const {
    return m_assertions->activeTypes();
}

} // namespace oculant
