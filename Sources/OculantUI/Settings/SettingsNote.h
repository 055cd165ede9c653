#pragma once

#include "OculantUI/Settings/SettingsTheme.h"

#include <optional>
#include <string>

namespace oculant {

// One line or paragraph of status or explanation in a caller-chosen colour: ink2 for ordinary
// status, danger for problems. Wraps; stretched to the full width.
class SettingsNote final : public SettingsText {
    Q_OBJECT
public:
    SettingsNote(const QString& text, const DesignColor& tone, QWidget* parent = nullptr);

    // A note in the danger tone, hidden until it has something to say.
    static SettingsNote* danger(const QString& objectName, QWidget* parent = nullptr);
    // Shows `text`, or hides the note when there is none.
    void showText(const std::optional<std::string>& text);
    // Once shown, the note keeps its space when it clears, so that nothing around it moves while
    // the user corrects what it told.
    void keepSpaceOnceShown();

private:
    bool m_keepsSpace = false;
};

} // namespace oculant
