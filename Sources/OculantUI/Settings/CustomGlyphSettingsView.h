#pragma once

#include "OculantServices/Glyphs/CustomGlyphVariant.h"
#include "OculantPlatform/Foundation/UUID.h"
#include "OculantUI/Settings/SettingsBinding.h"

#include <QPixmap>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QPushButton;

namespace oculant {

class FilePicking;
class GlyphPreviewLabel;
class SettingsNote;
class SettingsRow;
struct CustomGlyph;

// The CUSTOM PNG group of the Menu Bar page: the imported active and idle icons with their
// previews, the switch that puts them in use, imports through the file picker and removals.
// What it shows of its own (previews, their problems, the last import or removal problem, an
// import running) starts afresh with the view; everything else is the model's.
class CustomGlyphSettingsView final : public QWidget {
    Q_OBJECT
public:
    CustomGlyphSettingsView(std::weak_ptr<AppModel> model, std::shared_ptr<FilePicking> picker,
                            QWidget* parent = nullptr);
    void refresh();
    bool importing() const { return m_importing; }

private:
    struct Preview {
        // The icon the preview was loaded for; unset before the first load.
        std::optional<std::optional<UUID>> loadedFor;
        std::optional<QPixmap> picture;
        std::optional<std::string> issue;
    };

    void choose(CustomGlyphVariant variant);
    void remove(bool idleOnly);
    void load(Preview& preview, const std::optional<CustomGlyph>& glyph);

    std::weak_ptr<AppModel> m_model;
    std::shared_ptr<FilePicking> m_picker;
    Preview m_active;
    Preview m_idle;
    std::optional<std::string> m_issue;
    bool m_importing = false;

    SettingsRow* m_activeRow = nullptr;
    SettingsRow* m_idleRow = nullptr;
    GlyphPreviewLabel* m_activePreview = nullptr;
    GlyphPreviewLabel* m_idlePreview = nullptr;
    BoundSwitch m_use;
    QPushButton* m_importActive = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_importIdle = nullptr;
    QPushButton* m_removeIdle = nullptr;
    SettingsNote* m_issueNote = nullptr;
    SettingsNote* m_modelIssueNote = nullptr;
};

} // namespace oculant
