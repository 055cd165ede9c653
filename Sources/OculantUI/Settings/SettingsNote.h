#pragma once

#include "OculantUI/Settings/SettingsTheme.h"

namespace oculant {

// One line or paragraph of status or explanation in a caller-chosen colour: ink2 for ordinary
// status, danger for problems. Wraps; stretched to the full width.
class SettingsNote final : public SettingsText {
    Q_OBJECT
public:
    SettingsNote(const QString& text, const DesignColor& tone, QWidget* parent = nullptr);
};

} // namespace oculant
