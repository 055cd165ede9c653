/*
 * Builds the controls of the settings pages and their sheets, and shows stored values in them
 * without firing their handlers. Each factory first calls SettingsStyle::install(), then creates
 * the Qt control and sets its object name, accessible name, font and size policy. Button colours
 * come from followPalette callbacks that rebuild the palette from the theme colours. The show*
 * helpers run their setters inside showQuietly, so the controls' signals stay blocked while a
 * value is shown. confirmationSheet builds its buttons with settingsButton and reports its outcome
 * through the dialog's finished signal, at most once.
 */
#include "OculantUI/Settings/SettingsControls.h"

#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/FocusedWheel.h"
#include "OculantUI/Settings/SettingsStyle.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace oculant {

namespace {

// A button whose title keeps clear of its border: the style's own size leaves it a few pixels
// from the edge.
class PaddedButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

    static constexpr int paddingH = 14; // the border and 12 of air on either side
    static constexpr int paddingV = 4;

    // Takes the larger of the style's hint and the title's own size plus the padding on each side.
    // For example, a 60×16 px title asks for at least 88×24. TextShowMnemonic measures an escaped
    // "&&" as the single "&" that is drawn.
    QSize sizeHint() const override {
        const QSize title = fontMetrics().size(Qt::TextShowMnemonic, text());
        return QPushButton::sizeHint().expandedTo({title.width() + 2 * paddingH, title.height() + 2 * paddingV});
    }
};

} // namespace

QPushButton* settingsButton(const QString& title, bool prominent, const QString& objectName, QWidget* parent) {
    SettingsStyle::install();
    auto* button = new PaddedButton(parent);
    // No mnemonics: "&" in a title is shown as it is.
    QString shown = title;
    // Doubling every "&" turns "R&D" into "R&&D", which Qt draws as "R&D" with no shortcut
    // attached. The sizeHint above measures it the same way.
    shown.replace(QLatin1Char('&'), QLatin1String("&&"));
    button->setText(shown);
    button->setObjectName(objectName);
    button->setFont(SettingsTheme::sans(13, prominent ? DesignFont::Weight::semibold : DesignFont::Weight::regular));
    // Fixed keeps the button at its sizeHint, so a layout never stretches it across a row.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setProperty("prominent", prominent);
    followPalette(*button, "settingsButtonColors", [prominent](QWidget& target) {
        // A disabled button keeps its frame but fades: the bordered one's title; the prominent
        // one loses its fill to the group's under a faded title, so that it never stands out
        // brighter than the enabled buttons beside it.
        QPalette palette = target.palette();
        const QColor tint = SettingsTheme::control().resolve();
        const QColor surface = DesignPalette::surface().resolve();
        // A prominent button is filled with the control tint in active and inactive states and
        // carries its title in the surface colour. When disabled, the fill drops to the surface
        // and the title to a faded mix of the two.
        if (prominent) {
            palette.setColor(QPalette::Active, QPalette::Button, tint);
            palette.setColor(QPalette::Inactive, QPalette::Button, tint);
            palette.setColor(QPalette::Disabled, QPalette::Button, surface);
            palette.setColor(QPalette::Active, QPalette::ButtonText, surface);
            palette.setColor(QPalette::Inactive, QPalette::ButtonText, surface);
            palette.setColor(QPalette::Disabled, QPalette::ButtonText, SettingsTheme::disabledColor(tint, surface));
        } else {
            // A bordered button changes only its title colour; its frame and fill stay as the
            // style draws them.
            SettingsTheme::setRole(palette, QPalette::ButtonText, tint, surface);
        }
        target.setPalette(palette);
    });
    return button;
}

// When presentSheet is set, it takes over entirely and owner is not used. Otherwise owner must be
// non-null. Qt::Dialog is added so that reparenting keeps the sheet a separate window rather than
// turning it into a child widget. open() returns at once, so the caller learns the outcome through
// the dialog's signals.
void openSheet(QDialog* sheet, const std::function<void(QDialog*)>& presentSheet, QWidget* owner) {
    if (presentSheet) {
        presentSheet(sheet);
        return;
    }
    sheet->setParent(owner->window(), sheet->windowFlags() | Qt::Dialog);
    sheet->open();
}

QDialog* confirmationSheet(const Confirmation& confirmation, std::function<void(bool confirmed)> answered,
                           QWidget* parent) {
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(confirmation.objectName);
    sheet->setWindowTitle(confirmation.title);
    sheet->setWindowModality(Qt::WindowModal);
    // The sheet frees itself after closing, so callers must not keep the returned pointer past
    // that point.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFixedWidth(420);
    sheet->setFont(SettingsTheme::sans(13));
    sheet->setAutoFillBackground(true);
    followPalette(*sheet, "confirmationBackground", [](QWidget& target) {
        QPalette palette = target.palette();
        palette.setColor(QPalette::Window, DesignPalette::bg().resolve());
        target.setPalette(palette);
    });
    SettingsTheme::setTextColor(*sheet, DesignPalette::ink());

    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 22, 24, 20);
    layout->setSpacing(8);
    auto* title = new SettingsText(confirmation.title, SettingsTheme::sans(15, DesignFont::Weight::semibold),
                                   DesignPalette::ink(), sheet);
    title->setObjectName(confirmation.objectName + QStringLiteral("Title"));
    layout->addWidget(title);
    auto* message =
        new SettingsText(confirmation.message, SettingsTheme::sans(13), DesignPalette::ink2(), sheet);
    message->setObjectName(confirmation.objectName + QStringLiteral("Message"));
    layout->addWidget(message);
    layout->addSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = settingsButton(confirmation.cancelTitle, false, confirmation.cancelName, sheet);
    auto* confirm = settingsButton(confirmation.confirmTitle, false, confirmation.confirmName, sheet);
    // This registers a second callback under the same key after the one settingsButton installed.
    // It only recolours the title in danger over the surface; the frame is unchanged.
    if (confirmation.destructive)
        followPalette(*confirm, "settingsButtonColors", [](QWidget& target) {
            QPalette palette = target.palette();
            SettingsTheme::setRole(palette, QPalette::ButtonText, DesignPalette::danger().resolve(),
                                   DesignPalette::surface().resolve());
            target.setPalette(palette);
        });
    // Return cancels: a destructive step takes a deliberate click or Tab.
    confirm->setAutoDefault(false);
    cancel->setDefault(true);
    // Escape and the window's close also end in reject, so every close other than confirm reports
    // false.
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, sheet, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    // The `told` flag makes sure `answered` runs at most once even if finished fires again, and an
    // empty `answered` is skipped. Only QDialog::Accepted, which comes from the confirm button,
    // maps to true.
    QObject::connect(sheet, &QDialog::finished, sheet,
                     [answered = std::move(answered), told = false](int result) mutable {
                         if (told || !answered)
                             return;
                         told = true;
                         answered(result == QDialog::Accepted);
                     });
    return sheet;
}

// The box carries no text of its own, so its accessible name is the only place the row's title
// reaches assistive tools.
QCheckBox* settingsSwitch(const QString& name, const QString& objectName, QWidget* parent) {
    SettingsStyle::install();
    auto* control = new QCheckBox(parent);
    control->setObjectName(objectName);
    control->setAccessibleName(name);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return control;
}

// Unlike settingsSwitch, this keeps the default size policy and its text doubles as its label.
QCheckBox* labelledSwitch(const QString& title, const QString& objectName, QWidget* parent) {
    SettingsStyle::install();
    auto* control = new QCheckBox(title, parent);
    control->setObjectName(objectName);
    return control;
}

// The check state is set with signals blocked, so toggled and clicked do not fire. Enabling
// happens outside the blocker.
void showSwitch(QAbstractButton* control, bool on, bool enabled) {
    showQuietly(control, [&](QAbstractButton* quiet) { quiet->setChecked(on); });
    control->setEnabled(enabled);
}

QComboBox* settingsPicker(const QString& name, const QString& objectName, QWidget* parent) {
    SettingsStyle::install();
    auto* control = new QComboBox(parent);
    control->setObjectName(objectName);
    control->setAccessibleName(name);
    // AdjustToContents sizes the picker to its widest item, and the Fixed policy keeps it there.
    control->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    control->setFont(SettingsTheme::sans(13));
    takeWheelOnlyWhileEditing(control);
    return control;
}

void showPicker(QComboBox* control, const std::vector<std::string>& titles, std::optional<std::size_t> selected,
                bool enabled) {
    showQuietly(control, [&](QComboBox* quiet) {
        // The rows are compared by count, then text by text. With items {"A","C"} and titles
        // {"A","B"}, `same` turns false at index 1, so the picker is cleared and refilled. An
        // identical list is left untouched.
        bool same = static_cast<std::size_t>(quiet->count()) == titles.size();
        for (std::size_t index = 0; same && index < titles.size(); ++index)
            same = quiet->itemText(static_cast<int>(index)) == QString::fromStdString(titles[index]);
        if (!same) {
            quiet->clear();
            for (const auto& title : titles)
                quiet->addItem(QString::fromStdString(title));
        }
        // -1 shows no row chosen, which is what an absent `selected` means.
        quiet->setCurrentIndex(selected ? static_cast<int>(*selected) : -1);
    });
    control->setEnabled(enabled);
}

void showIndex(QComboBox* control, int index) {
    showQuietly(control, [index](QComboBox* quiet) { quiet->setCurrentIndex(index); });
}

// No font and no fixed size policy are set, so the picker inherits the sheet's font and takes
// whatever width the sheet's layout gives it.
QComboBox* sheetPicker(const QString& name, const QString& objectName, std::initializer_list<QString> rows,
                       QWidget* parent) {
    SettingsStyle::install();
    auto* control = new QComboBox(parent);
    control->setObjectName(objectName);
    control->setAccessibleName(name);
    for (const QString& row : rows)
        control->addItem(row);
    takeWheelOnlyWhileEditing(control);
    return control;
}

QLineEdit* sheetField(const QString& name, const QString& objectName, QWidget* parent) {
    SettingsStyle::install();
    auto* control = new QLineEdit(parent);
    control->setObjectName(objectName);
    control->setPlaceholderText(name);
    control->setAccessibleName(name);
    // The text keeps clear of the frame, as a button's title does.
    control->setTextMargins(6, 0, 6, 0);
    return control;
}

// This is a plain QPushButton rather than the padded one. Turning autoDefault off keeps Return
// with the sheet's default button even while this button has focus.
QPushButton* sheetButton(const QString& title, const QString& objectName, QWidget* parent) {
    SettingsStyle::install();
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

// QLineEdit::setText moves the cursor to the end and clears the undo history. Skipping an equal
// text therefore leaves the user's cursor and undo history alone.
void showText(QLineEdit* control, const QString& text) {
    if (control->text() != text)
        showQuietly(control, [&text](QLineEdit* quiet) { quiet->setText(text); });
}

void showValue(QSpinBox* control, int value) {
    showQuietly(control, [value](QSpinBox* quiet) { quiet->setValue(value); });
}

// A null widget is ignored. Hiding it and detaching it from its parent takes it out of its layout
// and window at once. deleteLater frees it only after control returns to the event loop.
void discardWidget(QWidget* widget) {
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace oculant
