#pragma once

#include "OculantModel/MenuGlyphChoice.h"
#include "OculantPlatform/Foundation/Date.h"
#include "OculantServices/Glyphs/GlyphImage.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace oculant {

class BuiltInGlyphImages;
class CustomGlyphStoring;
class ModelCore;
struct CustomGlyph;

// What the status item and the menus show of the model: the status line, the time left, the
// attention text and the menu-bar picture, with the problem an imported picture had.
class StatusPresentation {
  public:
    StatusPresentation(ModelCore& core, std::unique_ptr<BuiltInGlyphImages> glyphImages,
                       CustomGlyphStoring& customGlyphs);
    ~StatusPresentation();

    StatusPresentation(const StatusPresentation&) = delete;
    StatusPresentation& operator=(const StatusPresentation&) = delete;

    // "Sleeping normally", "Awake indefinitely" or "Awake for 1h 30m more", as of `now()`.
    std::string statusText() const;
    // The countdown the status item shows beside its picture while holds exist and the
    // `countdown` preference is on: "∞" when a hold has no expiry, else the time to the latest
    // expiry as the countdown preferences write it. Nothing otherwise.
    std::optional<std::string> countdown() const;
    // The status line where a tray has no room for the countdown beside its picture (the menu's
    // first row and the tooltip): the status text, then " · " and the countdown unless the
    // status text already says it (an indefinite hold, or the compact form with automatic
    // seconds, which is the status text's own figure). While automation stays paused because the
    // saved holds could not be read at start, " · " and that, naming the file set aside in the
    // state directory: "Couldn't read saved holds, kept as recovery/holds-<UUID>.json" (or "not
    // saved over" while it cannot be set aside; "Saved holds not restored" in settings recovery).
    std::string statusLine() const;
    // The same news for `oculant status`, with the reason and the whole path: "Couldn't read
    // saved holds at start: <why> The file is kept as <path>. Automation stays paused until you
    // resume it." Nothing once automation runs again.
    std::optional<std::string> unreadableHoldsNote() const;
    // The first moment after `after` at which the status line or the countdown, with the holds
    // and settings as they are, read otherwise than at `after`; none while neither follows the
    // clock.
    std::optional<Date> statusLineChangesAt(Date after) const;
    // The short time-left text ("45s", "2m", "1h 30m").
    static std::string remaining(Date until, Date now);
    // The first that is set: the message, the settings fault that lasts (a failed write of the
    // settings, disabled saved shortcuts), the engine's attention text, the settings-recovery
    // note, the custom-glyph problem.
    std::optional<std::string> attention() const;
    // Whether the attention text asks something of the user: any but a notice of what the user's
    // own action achieved (an export, an installation), unless a settings fault lasts under that
    // notice. The status item's mark shows this.
    bool attentionNeedsUser() const;
    // Changes whenever the menu-bar glyph selection does, so cached images can be rebuilt.
    std::string glyphSelectionID() const;
    // Which picture the status item shows for `frame`. With an imported glyph in use,
    // `loadCustom` tries to load that glyph's image and says whether it could; what went wrong
    // is left in customGlyphIssue (and cleared once nothing does).
    MenuGlyphChoice menuGlyph(const std::string& frame,
                              const std::function<bool(const CustomGlyph&)>& loadCustom);
    // The status item's picture for `frame`: the imported icon in use (loaded anew from the glyph
    // store), or the built-in glyph's frame. Nothing only when the built-in picture is missing.
    std::optional<GlyphImage> menuGlyphImage(const std::string& frame);
    // The power-assertion types the adapter currently holds.
    std::set<std::string> nativeAssertionTypes() const;

    const std::optional<std::string>& customGlyphIssue() const { return m_customGlyphIssue; }
    // An icon was imported or removed: the last problem no longer applies.
    void clearCustomGlyphIssue();

  private:
    void setCustomGlyphIssue(std::optional<std::string> issue);
    // What statusLine adds for an unreadable holds file: empty, or " · " and the news.
    std::string unreadableHoldsSuffix() const;

    ModelCore& m_core;
    std::unique_ptr<BuiltInGlyphImages> m_glyphImages;
    CustomGlyphStoring& m_customGlyphs;
    std::optional<std::string> m_customGlyphIssue;
};

} // namespace oculant
