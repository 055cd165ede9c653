/*
 * Turns the core's holds, settings and messages into what the menu bar shows: the status line with
 * its optional countdown and a note about saved holds that could not be read, the next time that
 * line changes, the attention message in priority order, and the menu glyph. The glyph choice
 * loads a custom picture through a function the caller passes in and falls back to the built-in
 * set. It records any custom glyph problem, which is the last entry in the attention chain. That
 * problem and the built-in images are all this class holds; everything else is read from the core
 * on each call.
 */
#include "OculantModel/Features/StatusPresentation.h"

#include "OculantCore/Power/AssertionControlling.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Design/CountdownFormat.h"
#include "OculantModel/ModelCore.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/StatusText.h"
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"
#include "OculantServices/Glyphs/CustomGlyphStoring.h"

namespace oculant {

namespace {

// Every built-in glyph shows this frame while nothing keeps the Mac awake.
constexpr std::string_view idleFrame = "off";

// The countdown while a hold has no expiry.
constexpr std::string_view endlessCountdown = "∞";

// The placeholder keeps an absent glyph distinct from a present one in the selection ID.
std::string glyphPart(const std::optional<CustomGlyph>& glyph, std::string_view absent) {
    return glyph ? glyph->id.string() : std::string(absent);
}

} // namespace

StatusPresentation::StatusPresentation(ModelCore& core, std::unique_ptr<BuiltInGlyphImages> glyphImages,
                                       CustomGlyphStoring& customGlyphs)
    : m_core(core), m_glyphImages(std::move(glyphImages)), m_customGlyphs(customGlyphs) {}

StatusPresentation::~StatusPresentation() = default;

std::string StatusPresentation::statusText() const {
    return oculant::statusText(m_core.engine().holds(), m_core.now());
}

// Counts down to the latest expiry among the holds, so holds ending at 10:00 and 11:30 count down
// to 11:30. A single hold without an expiry makes the countdown the endless sign at once.
std::optional<std::string> StatusPresentation::countdown() const {
    const AppSettings& settings = m_core.settings();
    const auto& holds = m_core.engine().holds();
    if (!settings.countdown || holds.empty())
        return std::nullopt;
    std::optional<Date> latest;
    for (const Hold& hold : holds) {
        if (!hold.expiry)
            return std::string(endlessCountdown);
        if (!latest || *hold.expiry > *latest)
            latest = hold.expiry;
    }
    const Calendar calendar = m_core.calendar();
    return oculant::remaining(settings.countdownFormat, *latest, m_core.now(), settings.countdownSeconds,
                              settings.countdownHourCycle, calendar.localeIdentifier().value_or(""), calendar);
}

std::string StatusPresentation::statusLine() const {
    std::string line = statusText();
    const AppSettings& settings = m_core.settings();
    // The compact form with automatic seconds is the status text's own figure.
    if (settings.countdownFormat == CountdownFormat::compact && settings.countdownSeconds == CountdownSeconds::automatic)
        return line + unreadableHoldsSuffix();
    // The endless sign is left out of the line; only a countdown with an end is appended after " ·
    // ".
    if (const auto text = countdown(); text && *text != endlessCountdown)
        line += " · " + *text;
    return line + unreadableHoldsSuffix();
}

// The suffix appears only while the note below exists, that is, while there are unread holds and
// automation is paused.
std::string StatusPresentation::unreadableHoldsSuffix() const {
    if (!unreadableHoldsNote())
        return {};
    const auto& unread = *m_core.unreadHolds();
    const std::string what = unread.skipped ? " · Saved holds not restored" : " · Couldn't read saved holds";
    if (!unread.kept)
        return what + ", not saved over";
    // A kept file under the state directory shows relative to it, for example
    // "recovery/holds.json". A path that starts with ".." or has no relative form shows in full.
    const auto relative = unread.kept->lexically_relative(m_core.endpoint().stateDirectory);
    const bool inside = !relative.empty() && *relative.begin() != "..";
    return what + ", kept as " + (inside ? relative : *unread.kept).string();
}

std::optional<std::string> StatusPresentation::unreadableHoldsNote() const {
    const auto& unread = m_core.unreadHolds();
    if (!unread || !m_core.engine().automationPaused())
        return std::nullopt;
    std::string note = unread->reason;
    // A full stop is added only when the reason lacks one, so the sentences appended after it read
    // on.
    if (!note.empty() && note.back() != '.')
        note += '.';
    if (unread->kept)
        note += " The file is kept as " + unread->kept->string() + ".";
    else if (unread->notKept)
        note += " It couldn't be set aside yet, so nothing is saved over it: " + *unread->notKept;
    return note + " Automation stays paused until you resume it.";
}

// Returns the earlier of the status text's next change and the countdown's next change, or nothing
// when neither changes.
std::optional<Date> StatusPresentation::statusLineChangesAt(Date after) const {
    const auto& holds = m_core.engine().holds();
    std::optional<Date> change = statusTextChangesAt(holds, after);
    const AppSettings& settings = m_core.settings();
    const auto latest = latestExpiry(holds);
    if (settings.countdown && latest) {
        const auto countdown = countdownChangesAt(settings.countdownFormat, *latest, after,
                                                  settings.countdownSeconds, m_core.calendar());
        if (countdown && (!change || *countdown < *change))
            change = countdown;
    }
    return change;
}

std::string StatusPresentation::remaining(Date until, Date now) {
    return remainingText(until, now);
}

std::optional<std::string> StatusPresentation::attention() const {
    // Priority: the message, a lasting settings fault, the engine's attention, settings recovery,
    // then the custom glyph problem.
    if (m_core.message())
        return m_core.message();
    // A fault of the settings that lasts shows again once a newer message has given way.
    if (auto fault = m_core.settingsFault())
        return fault;
    if (m_core.engine().attention())
        return m_core.engine().attention();
    if (m_core.settingsRecoveryIssue())
        return std::string(ModelText::settingsRecovery);
    return m_customGlyphIssue;
}

bool StatusPresentation::attentionNeedsUser() const {
    // A notice shown as the message, with no settings fault behind it, is the only attention that
    // does not need the user.
    return attention().has_value() &&
           (!(m_core.message() && m_core.messageIsNotice()) || m_core.settingsFault().has_value());
}

// The custom form also includes the built-in glyph, because that glyph stands in when the picture
// cannot load.
std::string StatusPresentation::glyphSelectionID() const {
    const AppSettings& settings = m_core.settings();
    if (settings.useCustomGlyph)
        return "custom:" + glyphPart(settings.customGlyph, "missing") + ":" +
               glyphPart(settings.customIdleGlyph, "same") + ":" + std::string(rawValue(settings.glyph));
    return "builtin:" + std::string(rawValue(settings.glyph));
}

void StatusPresentation::setCustomGlyphIssue(std::optional<std::string> issue) {
    // A new problem is news after any notice.
    if (issue && issue != m_customGlyphIssue)
        m_core.endNotice();
    m_core.assign(m_customGlyphIssue, std::move(issue), ModelField::customGlyphIssue);
}

void StatusPresentation::clearCustomGlyphIssue() {
    setCustomGlyphIssue(std::nullopt);
}

// The caller's frame is used only with built-in glyphs. A custom glyph is tried first, then the
// active picture in place of the idle one, and last the built-in glyph.
MenuGlyphChoice StatusPresentation::menuGlyph(const std::string& frame,
                                              const std::function<bool(const CustomGlyph&)>& loadCustom) {
    const AppSettings& settings = m_core.settings();
    MenuGlyphChoice choice;
    choice.glyph = settings.glyph;

    if (!settings.useCustomGlyph) {
        clearCustomGlyphIssue();
        choice.frame = frame;
        return choice;
    }

    // Imported glyphs are still pictures: the frame name plays no part from here on.
    const bool awake = !m_core.engine().holds().empty();
    // While awake, the active picture is chosen. While idle, the idle picture is chosen if one is
    // set, else the active one.
    const std::optional<CustomGlyph> chosen =
        awake ? settings.customGlyph
              : (settings.customIdleGlyph ? settings.customIdleGlyph : settings.customGlyph);

    if (chosen) {
        if (loadCustom(*chosen)) {
            clearCustomGlyphIssue();
            choice.custom = chosen;
            return choice;
        }
        // The idle picture failed: the active one stands in while it loads.
        if (!awake && settings.customIdleGlyph && settings.customGlyph && loadCustom(*settings.customGlyph)) {
            setCustomGlyphIssue(
                "Couldn't load the idle PNG. Using the active PNG until you import it again.");
            choice.custom = settings.customGlyph;
            return choice;
        }
    }

    setCustomGlyphIssue("Couldn't load the custom icon. Using " + std::string(label(settings.glyph)) +
                        " until you import or select another icon.");
    // The fallback ignores the caller's frame: awake shows the glyph's still frame, and idle shows
    // the idle frame.
    choice.frame = std::string(awake ? stillFrame(settings.glyph) : idleFrame);
    return choice;
}

std::optional<GlyphImage> StatusPresentation::menuGlyphImage(const std::string& frame) {
    std::optional<GlyphImage> custom;
    // Any exception from loading counts as a failed load. The loaded image is captured in `custom`
    // and returned only when the choice names a custom glyph.
    const MenuGlyphChoice choice = menuGlyph(frame, [&](const CustomGlyph& glyph) {
        try {
            custom = m_customGlyphs.image(glyph);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    });
    if (choice.custom)
        return custom;
    return m_glyphImages->image(choice.glyph, choice.frame);
}

std::set<std::string> StatusPresentation::nativeAssertionTypes() const {
    return m_core.assertions().activeTypes();
}

} // namespace oculant
