#pragma once

#include "OculantServices/Glyphs/GlyphImage.h"

#include <functional>
#include <string>

namespace oculant {

struct MenuSpec;

// What the status item shows beside its picture: the orange attention mark " !" and the
// countdown text (empty, or a space followed by the countdown). A host without room beside its
// picture shows the mark as a badge on it and leaves the text to the tooltip and the menu.
struct StatusItemTitle {
    bool attentionMark = false;
    std::string text;

    friend bool operator==(const StatusItemTitle&, const StatusItemTitle&) = default;
};

enum class StatusItemClick { left, right };

// The status item's button as `MenuBarController` drives it.
//
// Real implementation: `TrayStatusItemHost` (OculantUI/MenuBar, over a system tray icon). No
// stand-in: without a tray no status item is made. Fake: `FakeStatusItemHost` in
// tests/support/FakeStatusItem.h.
class StatusItemHosting {
public:
    virtual ~StatusItemHosting() = default;

    // Without a button nothing is drawn and no menu opens.
    virtual bool hasButton() const = 0;
    // Puts the item on show or takes it off. The controller shows it once it has been given its
    // first picture and tooltip, and hides it when it stops; a hidden item draws nothing.
    virtual void setVisible(bool visible) = 0;
    // Whether the item's picture can be seen now: on show, and taken in by the desktop where the
    // host can tell. The glyph does not move while it cannot; `onSeenChange` reports changes.
    virtual bool canBeSeen() const = 0;
    virtual void setImage(const GlyphImage& image) = 0;
    virtual void setTitle(const StatusItemTitle& title) = 0;
    // The countdown's font: the monospaced-digit system font at this size in points (for hosts
    // that show the text).
    virtual void setFontSize(int points) = 0;
    virtual void setAlpha(double alpha) = 0;
    // The tooltip, which is also the item's accessible name. Plain text.
    virtual void setToolTip(const std::string& text) = 0;
    // Shows `menu` from the item. The controller keeps the menu alive until its closing has been
    // handled; the host reports the opening and closing through the callbacks below.
    virtual void presentMenu(const MenuSpec& menu) = 0;
    // Brings the open menu's rows in line with `menu` after its status was refreshed.
    virtual void refreshOpenMenu(const MenuSpec& menu) = 0;

    // Set by the controller.
    std::function<void(StatusItemClick)> onClick;
    std::function<void()> onMenuWillOpen;
    std::function<void()> onMenuDidClose;
    std::function<void()> onSeenChange;
};

} // namespace oculant
