#include "OculantUI/Settings/SettingsTheme.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace oculant {

const DesignColor& SettingsTheme::control() { return DesignPalette::ink(); }

namespace {

QFont inPixels(QFont font, double size) {
    font.setPixelSize(std::max(1, qRound(size)));
    return font;
}

} // namespace

QFont SettingsTheme::sans(double size, DesignFont::Weight weight) {
    return inPixels(DesignFont::sans(size, weight), size);
}
QFont SettingsTheme::heading(double size) { return inPixels(DesignFont::heading(size), size); }
QFont SettingsTheme::mono(double size) { return inPixels(DesignFont::mono(size), size); }
QFont SettingsTheme::wordmark(double size) { return inPixels(DesignFont::wordmark(size), size); }

namespace {

// How much of the enabled colour a disabled control keeps; the rest is its background.
constexpr float disabledColorStrength = 0.4f;

// The text roles in `color`, faded while disabled, and the application's placeholder text too.
// The fill of fields and check boxes is the application's; where its palette has no disabled
// fill of its own, the active one faded.
void applyTextColor(QWidget& widget, const DesignColor& color) {
    const QColor shown = color.resolve();
    const QColor background = DesignPalette::surface().resolve();
    const QPalette application = QApplication::palette();
    QPalette palette = widget.palette();
    SettingsTheme::setRole(palette, QPalette::WindowText, shown, background);
    SettingsTheme::setRole(palette, QPalette::Text, shown, background);
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText,
                     SettingsTheme::disabledColor(application.color(QPalette::Active, QPalette::PlaceholderText),
                                                  background));
    const QColor base = application.color(QPalette::Active, QPalette::Base);
    const QColor disabledBase = application.color(QPalette::Disabled, QPalette::Base);
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     disabledBase != base ? disabledBase : SettingsTheme::disabledColor(base, background));
    widget.setPalette(palette);
}

} // namespace

QColor SettingsTheme::disabledColor(const QColor& color, const QColor& background) {
    const QColor from = color.toRgb();
    const QColor to = background.toRgb();
    const auto mix = [](float enabled, float behind) { return enabled * disabledColorStrength + behind * (1 - disabledColorStrength); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), from.alphaF());
}

void SettingsTheme::setRole(QPalette& palette, QPalette::ColorRole role, const QColor& color,
                            const QColor& background) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    palette.setColor(QPalette::Disabled, role, disabledColor(color, background));
}

void SettingsTheme::setTextColor(QWidget& widget, const DesignColor& color) {
    oculant::followPalette(widget, "settingsTextColor", [&color](QWidget& target) { applyTextColor(target, color); });
}

SettingsText::SettingsText(const QString& text, const QFont& font, const DesignColor& color, QWidget* parent)
    : QLabel(parent) {
    // Labels, rule names and messages come from users and files: never rich text.
    setTextFormat(Qt::PlainText);
    // The policy before the wrapping, which adds height-for-width to it: without that flag
    // layouts take the label's size hint, a narrow block of several lines.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setWordWrap(true);
    setFont(font);
    setText(text);
    SettingsTheme::setTextColor(*this, color);
}

namespace {

// How wide a label whose text has a word (or a single line) longer than these asks to be, in
// average characters: for its size the width a label gives a few lines of prose, and for its
// minimum a short phrase.
constexpr int preferredCharacters = 40;
constexpr int minimumCharacters = 20;

// Lays `layout` out in lines `width` wide, placed as the painter places a label's wrapped text
// (each line a leading below the last, on a whole pixel), and returns their height.
qreal layOutLines(QTextLayout& layout, qreal width, qreal leading) {
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// A label's text in a layout that breaks lines at words and, where a word is wider than a
// line, anywhere inside it.
void prepareLayout(QTextLayout& layout, const QString& text, const QFont& font, Qt::Alignment alignment) {
    QString shown = text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font);
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
}

} // namespace

bool SettingsText::breaksOrShortens() const {
    return !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)) &&
           (wordWrap() || m_elides);
}

void SettingsText::setElides(bool elides) {
    if (m_elides == elides)
        return;
    m_elides = elides;
    updateGeometry();
    update();
}

int SettingsText::textWidth(int width) const {
    const QMargins margins = contentsMargins();
    return std::max(0, width - margins.left() - margins.right() - 2 * margin());
}

int SettingsText::widestWord() const {
    if (m_widestWord < 0 || m_measuredText != text() || m_measuredWrap != wordWrap()) {
        const QFontMetrics metrics = fontMetrics();
        // Wrapped into the narrowest column, every word is a line of its own.
        m_widestWord = wordWrap() ? metrics.boundingRect(QRect(0, 0, 1, 1 << 20), Qt::TextWordWrap, text()).width()
                                  : metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), 0, text()).width();
        m_measuredText = text();
        m_measuredWrap = wordWrap();
    }
    return m_widestWord;
}

bool SettingsText::overflows(int textWidth) const { return breaksOrShortens() && widestWord() > textWidth; }

int SettingsText::brokenHeight(int textWidth) const {
    QTextLayout layout;
    prepareLayout(layout, text(), font(), alignment());
    return static_cast<int>(std::ceil(layOutLines(layout, textWidth, fontMetrics().leading())));
}

bool SettingsText::isElided() const { return !wordWrap() && overflows(textWidth(width())); }

int SettingsText::heightForWidth(int width) const {
    for (const KnownHeight& known : m_heights)
        if (known.width == width && known.wordWrap == wordWrap() && known.text == text())
            return known.height;
    int height = 0;
    if (wordWrap() && overflows(textWidth(width))) {
        const QMargins margins = contentsMargins();
        height = brokenHeight(textWidth(width)) + margins.top() + margins.bottom() + 2 * margin();
    } else {
        height = QLabel::heightForWidth(width);
    }
    m_newestHeight = (m_newestHeight + 1) % static_cast<int>(std::size(m_heights));
    m_heights[m_newestHeight] = {width, height, text(), wordWrap()};
    return height;
}

QSize SettingsText::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    const int limit = preferredCharacters * fontMetrics().averageCharWidth();
    if (!breaksOrShortens() || widestWord() <= limit)
        return hint;
    const int width = limit + (hint.width() - textWidth(hint.width()));
    return {width, wordWrap() ? heightForWidth(width) : hint.height()};
}

QSize SettingsText::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    const int limit = minimumCharacters * fontMetrics().averageCharWidth();
    if (!breaksOrShortens() || widestWord() <= limit)
        return hint;
    return {limit + (hint.width() - textWidth(hint.width())), hint.height()};
}

bool SettingsText::event(QEvent* event) {
    // A shortened text shows all of itself as the tooltip, as plain text.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (!isElided())
            return QLabel::event(event);
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), Qt::convertFromPlainText(text()), this);
        return true;
    }
    return QLabel::event(event);
}

void SettingsText::paintEvent(QPaintEvent* event) {
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (!overflows(area.width())) {
        QLabel::paintEvent(event);
        return;
    }
    // Drawn as the label draws its text, in the same colours and place.
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    const Qt::Alignment aligned = QStyle::visualAlignment(layoutDirection(), alignment());
    if (!wordWrap()) {
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, static_cast<int>(aligned), option.palette, isEnabled(), shown,
                              foregroundRole());
        return;
    }
    QTextLayout layout;
    prepareLayout(layout, text(), font(), aligned);
    const qreal height = layOutLines(layout, area.width(), fontMetrics().leading());
    qreal top = area.top();
    if (aligned & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (aligned & Qt::AlignBottom)
        top += area.height() - height;
    painter.setPen(option.palette.color(foregroundRole()));
    layout.draw(&painter, QPointF(area.left(), std::max<qreal>(area.top(), top)));
}

void SettingsText::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
        for (KnownHeight& known : m_heights)
            known = {};
        m_widestWord = -1;
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

} // namespace oculant
