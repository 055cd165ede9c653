#pragma once

#include <QProxyStyle>

namespace oculant {

// The application's style with the controls' frames of the settings: a check box is drawn here
// whole (a frame in the palette's frame colour on the group fill, filled with the control colour
// when checked), and buttons, pickers, fields and steppers get that frame over what the style
// draws. Disabled, frame, fill and mark fade towards the group fill. So every control keeps a
// frame that can be seen in light and dark appearance and with increased contrast, whatever
// colours the desktop's palette gives the style (a dark scheme draws the style's own frames
// nearly in the colour of the group). A control with keyboard focus keeps the style's focus
// frame.
class SettingsStyle final : public QProxyStyle {
    Q_OBJECT
  public:
    // Takes `base` over, as QProxyStyle does.
    explicit SettingsStyle(QStyle* base);

    // Makes the application's style a SettingsStyle over the style it has, once; later calls do
    // nothing. Every control of the settings' kit calls it.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    // A menu longer than the screen scrolls instead of laying its rows out in columns across it.
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

} // namespace oculant
