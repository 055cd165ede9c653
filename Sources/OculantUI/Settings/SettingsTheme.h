#pragma once

#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"

#include <QLabel>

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

// Draws the widget's text in `color`, resolved now; `SettingsText` widgets resolve again when
// the application palette changes.
void setTextColor(QWidget& widget, const DesignColor& color);

} // namespace SettingsTheme

// A plain-text label of the settings pages: wrapping, in a token's colour, which it resolves
// again whenever the application's palette changes (light and dark appearance).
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

    const DesignColor* m_color;
    mutable KnownHeight m_heights[4];
    mutable int m_newestHeight = 0;
};

} // namespace oculant
