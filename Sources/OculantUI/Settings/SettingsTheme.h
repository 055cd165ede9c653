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
//
// Its text may come from users and files (hold labels, rule names, volume names), so no text
// makes it wide: a wrapping label breaks a word too long for its line anywhere in the word,
// and one on a single line is shortened with an ellipsis, showing the whole text as its
// tooltip (when asked to: setElides). Neither asks for more width than a few words.
class SettingsText : public QLabel {
    Q_OBJECT
public:
    SettingsText(const QString& text, const QFont& font, const DesignColor& color, QWidget* parent = nullptr);

    // Remembered for the last four widths asked while the text, font and margins stay: a page
    // of many rows asks again for every row at each relayout, and laying out wrapped text is
    // the dearest part of it.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A single-line label that shortens its text to its width instead of asking for all of it.
    void setElides(bool elides);
    // Whether the text is shown shortened at the label's present width.
    bool isElided() const;

  protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
  struct KnownHeight {
      int width = -1;
      int height = 0;
      QString text;
      bool wordWrap = false;
  };

    // The room for the text itself inside `width`: without the contents margins and margin.
    int textWidth(int width) const;
    // The widest part of the text that wrapping at words cannot break (the widest line when
    // the label does not wrap).
    int widestWord() const;
    // Whether the text needs breaking inside a word, or shortening, to fit `textWidth`.
    bool overflows(int textWidth) const;
    // The height of the text broken at words and, where a word is wider, anywhere.
    int brokenHeight(int textWidth) const;
    // Whether this label's text may be broken inside a word or shortened at all: selectable
    // text is laid out by the label's own text control.
    bool breaksOrShortens() const;

    mutable KnownHeight m_heights[4];
    mutable int m_newestHeight = 0;
    bool m_elides = false;
    mutable QString m_measuredText;
    mutable bool m_measuredWrap = false;
    mutable int m_widestWord = -1;
};

} // namespace oculant
