#include "OculantUI/Settings/SettingsControls.h"

#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QDialog>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QPainter>
#include <QPainterPath>

namespace oculant {

namespace {

// A track with a knob: filled in the control colour while on, faint while off.
class SettingsSwitch final : public QAbstractButton {
public:
    explicit SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(track, track.height() / 2, track.height() / 2);
        QColor off = palette().color(QPalette::WindowText);
        off.setAlphaF(0.18f);
        QColor fill = isChecked() ? SettingsTheme::control().resolve() : off;
        if (!isEnabled())
            fill.setAlphaF(fill.alphaF() * 0.5f);
        painter.fillPath(shape, fill);
        if (hasFocus()) {
            QColor ring = SettingsTheme::control().resolve();
            ring.setAlphaF(0.45f);
            painter.setPen(QPen(ring, 1.5));
            painter.drawPath(shape);
        }
        const double diameter = track.height() - 4;
        const double x = isChecked() ? track.right() - 2 - diameter : track.left() + 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(DesignPalette::surface().resolve());
        painter.drawEllipse(QRectF(x, track.top() + 2, diameter, diameter));
    }
};

} // namespace

QAbstractButton* settingsSwitch(const QString& label, const QString& hint, const QString& objectName, QWidget* parent) {
    auto* toggle = new SettingsSwitch(parent);
    toggle->setObjectName(objectName);
    toggle->setAccessibleName(label);
    toggle->setAccessibleDescription(hint);
    return toggle;
}

QPushButton* settingsButton(const QString& title, bool prominent, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    // No mnemonics: "&" in a title is shown as it is.
    QString shown = title;
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    button->setText(shown);
    button->setObjectName(objectName);
    button->setFont(SettingsTheme::sans(13, prominent ? DesignFont::Weight::semibold : DesignFont::Weight::regular));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setProperty("prominent", prominent);
    QPalette palette = button->palette();
    const QColor tint = SettingsTheme::control().resolve();
    if (prominent) {
        palette.setColor(QPalette::Button, tint);
        palette.setColor(QPalette::ButtonText, DesignPalette::surface().resolve());
    } else {
        palette.setColor(QPalette::ButtonText, tint);
    }
    button->setPalette(palette);
    return button;
}

void openSheet(QDialog* sheet, const std::function<void(QDialog*)>& presentSheet, QWidget* owner) {
    if (presentSheet) {
        presentSheet(sheet);
        return;
    }
    sheet->setParent(owner->window(), sheet->windowFlags() | Qt::Dialog);
    sheet->open();
}

QCheckBox* settingsSwitch(const QString& name, const QString& objectName, QWidget* parent) {
    auto* control = new QCheckBox(parent);
    control->setObjectName(objectName);
    control->setAccessibleName(name);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return control;
}

void showSwitch(QCheckBox* control, bool on, bool enabled) {
    const QSignalBlocker quiet(control);
    control->setChecked(on);
    control->setEnabled(enabled);
}

QComboBox* settingsPicker(const QString& name, const QString& objectName, QWidget* parent) {
    auto* control = new QComboBox(parent);
    control->setObjectName(objectName);
    control->setAccessibleName(name);
    control->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    control->setFont(SettingsTheme::sans(13));
    return control;
}

void showPicker(QComboBox* control, const std::vector<std::string>& titles, std::optional<std::size_t> selected,
                bool enabled) {
    const QSignalBlocker quiet(control);
    bool same = static_cast<std::size_t>(control->count()) == titles.size();
    for (std::size_t index = 0; same && index < titles.size(); ++index)
        same = control->itemText(static_cast<int>(index)) == QString::fromStdString(titles[index]);
    if (!same) {
        control->clear();
        for (const auto& title : titles)
            control->addItem(QString::fromStdString(title));
    }
    control->setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    control->setEnabled(enabled);
}

void discardWidget(QWidget* widget) {
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace oculant
