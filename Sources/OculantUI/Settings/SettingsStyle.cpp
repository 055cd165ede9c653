#include "OculantUI/Settings/SettingsStyle.h"

#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

#include <algorithm>

namespace oculant {

namespace {

constexpr qreal frameRadius = 2.5;

bool enabled(const QStyleOption& option) { return option.state.testFlag(QStyle::State_Enabled); }

// The frame colour for a control in `option`'s state.
QColor frameColor(const QStyleOption& option) {
    const QColor frame = DesignPalette::frame().resolve();
    return enabled(option) ? frame : SettingsTheme::disabledColor(frame, DesignPalette::surface().resolve());
}

// A one-pixel rounded frame along the inside of `rect`.
void strokeFrame(QPainter& painter, const QRect& rect, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 1));
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), frameRadius, frameRadius);
    painter.restore();
}

bool keyboardFocus(const QStyleOption& option) {
    return option.state.testFlag(QStyle::State_HasFocus) && option.state.testFlag(QStyle::State_KeyboardFocusChange);
}

// A check box's square: the frame on the group fill; checked, filled with the control colour
// and marked in the group fill; partly checked, a dash instead of the mark.
void drawCheckBox(QPainter& painter, const QStyleOption& option) {
    const QColor surface = DesignPalette::surface().resolve();
    QColor ink = SettingsTheme::control().resolve();
    QColor frame = frameColor(option);
    if (!enabled(option))
        ink = SettingsTheme::disabledColor(ink, surface);
    const bool on = option.state.testFlag(QStyle::State_On);
    const bool partly = option.state.testFlag(QStyle::State_NoChange);
    const bool pressed = option.state.testFlag(QStyle::State_Sunken);
    const int side = std::min(option.rect.width(), option.rect.height());
    const QRectF box = QRectF(option.rect.x() + (option.rect.width() - side) / 2.0,
                              option.rect.y() + (option.rect.height() - side) / 2.0, side, side)
                           .adjusted(0.5, 0.5, -0.5, -0.5);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (on || partly) {
        // 1. The filled square, in the control colour (a little lighter while pressed).
        painter.setPen(QPen(ink, 1));
        painter.setBrush(pressed ? QColor::fromRgbF(ink.redF() * 0.8f + surface.redF() * 0.2f,
                                                     ink.greenF() * 0.8f + surface.greenF() * 0.2f,
                                                     ink.blueF() * 0.8f + surface.blueF() * 0.2f)
                                 : ink);
        painter.drawRoundedRect(box, frameRadius, frameRadius);
        // 2. The mark in the group fill.
        QPen mark(surface, std::max<qreal>(1.5, side / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(mark);
        painter.setBrush(Qt::NoBrush);
        if (partly) {
            painter.drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                             QPointF(box.right() - box.width() * 0.28, box.center().y()));
        } else {
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.26, box.top() + box.height() * 0.53);
            tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
            tick.lineTo(box.left() + box.width() * 0.75, box.top() + box.height() * 0.32);
            painter.drawPath(tick);
        }
    } else {
        // The empty square: the group fill (a faint touch of the control colour while pressed)
        // inside the frame.
        painter.setPen(QPen(frame, 1));
        painter.setBrush(pressed ? QColor::fromRgbF(surface.redF() * 0.85f + ink.redF() * 0.15f,
                                                     surface.greenF() * 0.85f + ink.greenF() * 0.15f,
                                                     surface.blueF() * 0.85f + ink.blueF() * 0.15f)
                                 : surface);
        painter.drawRoundedRect(box, frameRadius, frameRadius);
    }
    // 3. Keyboard focus: a ring in the control colour around the square.
    if (keyboardFocus(option)) {
        painter.setPen(QPen(SettingsTheme::control().resolve(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), frameRadius + 1.5, frameRadius + 1.5);
    }
    painter.restore();
}

} // namespace

SettingsStyle::SettingsStyle(QStyle* base) : QProxyStyle(base) {}

void SettingsStyle::install() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QStyle* current = QApplication::style();
    if (!current || qobject_cast<SettingsStyle*>(current))
        return;
    // The proxy takes the current style over, so the application does not delete it.
    QApplication::setStyle(new SettingsStyle(current));
}

int SettingsStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const {
    if (hint == SH_Menu_Scrollable)
        return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void SettingsStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (!option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    switch (element) {
    case PE_IndicatorCheckBox:
        drawCheckBox(*painter, *option);
        return;
    case PE_FrameLineEdit:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A field being edited keeps the style's focus frame.
        if (!option->state.testFlag(State_HasFocus))
            strokeFrame(*painter, option->rect, frameColor(*option));
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void SettingsStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element != CE_PushButtonBevel || !option || !painter || keyboardFocus(*option))
        return;
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        button && button->features.testFlag(QStyleOptionButton::Flat))
        return;
    // The prominent button's fill is its edge while it is enabled.
    if (widget && widget->property("prominent").toBool() && enabled(*option))
        return;
    strokeFrame(*painter, option->rect, frameColor(*option));
}

void SettingsStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (!option || !painter || (control != CC_ComboBox && control != CC_SpinBox))
        return;
    if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option); spin && !spin->frame)
        return;
    if (const auto* picker = qstyleoption_cast<const QStyleOptionComboBox*>(option); picker && !picker->frame)
        return;
    // Being edited (a stepper's or an editable picker's field), or reached by the keyboard, the
    // style's focus frame stays.
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    const bool editing = control == CC_SpinBox || (combo && combo->editable);
    if (editing ? option->state.testFlag(State_HasFocus) : keyboardFocus(*option))
        return;
    strokeFrame(*painter, option->rect, frameColor(*option));
}

} // namespace oculant
