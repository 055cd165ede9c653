#include "OculantUI/Triggers/EditorText.h"

#include "OculantUI/Design/PaletteFollowing.h"
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QLabel>

namespace oculant {

// Creates a word-wrapped plain-text label for a note under an editor, in the settings sans font at
// `size`, and registers it with followPalette under "editorSecondaryNote" so its text takes the
// secondary ink each time the callback runs.
QLabel* secondaryNote(std::string_view text, double size, QWidget* parent) {
    auto* note = new QLabel(editorText(text), parent);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(SettingsTheme::sans(size, DesignFont::Weight::regular));
    followPalette(*note, "editorSecondaryNote", [](QWidget& shown) {
        QPalette palette = shown.palette();
        palette.setColor(QPalette::WindowText, DesignPalette::ink2().resolve());
        shown.setPalette(palette);
    });
    return note;
}

} // namespace oculant
