#pragma once

#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Design/PaletteFollowing.h"

#include <QLabel>
#include <QPalette>

namespace oculant {

// The settings pages' control colour, and the one way their texts get a token's colour.
namespace SettingsTheme {

// The tint of every control on the settings pages: the palette's ink.
const DesignColor& control();

// The font roles at the settings pages' sizes, which are measured in the same units as their
// layout (pixels here), not in typographic points.
QFont sans(double size, DesignFont::Weight weight = DesignFont::Weight::regular);
QFont heading(double size);
QFont mono(double size);
QFont wordmark(double size);

// The colour a disabled control draws what it would draw in `color`: faded most of the way
// towards `background`, so that it is plainly dimmer than the enabled control in light and dark
// appearance alike.
QColor disabledColor(const QColor& color, const QColor& background);

// Sets `role` to `color` for the active and inactive colour groups and to its disabled form
// over `background` for the disabled group.
void setRole(QPalette& palette, QPalette::ColorRole role, const QColor& color, const QColor& background);

// Draws the widget's text (and that of the controls inside it) in `color`, faded over the card
// surface while disabled; resolved now and again whenever the palette changes.
void setTextColor(QWidget& widget, const DesignColor& color);

} // namespace SettingsTheme

// A plain-text label of the settings pages: wrapping, in a token's colour, which it resolves
// again whenever the palette changes (light and dark appearance, increased contrast).
class SettingsText : public QLabel {
    Q_OBJECT
public:
    SettingsText(const QString& text, const QFont& font, const DesignColor& color, QWidget* parent = nullptr);

    // Remembered for the last four widths asked while the text, font and margins stay: a page
    // of many rows asks again for every row at each relayout, and laying out wrapped text is
    // the dearest part of it.
    int heightForWidth(int width) const override;

  protected:
    void changeEvent(QEvent* event) override;

private:
  struct KnownHeight {
      int width = -1;
      int height = 0;
      QString text;
      bool wordWrap = false;
  };

    mutable KnownHeight m_heights[4];
    mutable int m_newestHeight = 0;
};

} // namespace oculant
