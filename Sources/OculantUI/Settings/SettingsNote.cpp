#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Settings/SettingsNote.h"

#include "OculantUI/Design/DesignFont.h"

namespace oculant {

SettingsNote::SettingsNote(const QString& text, const DesignColor& tone, QWidget* parent)
    : SettingsText(text, SettingsTheme::sans(11.5, DesignFont::Weight::regular), tone, parent) {
    setObjectName(QStringLiteral("settingsNote"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace oculant
