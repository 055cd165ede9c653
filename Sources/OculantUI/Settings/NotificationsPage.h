#pragma once

#include "OculantServices/Feedback/FeedbackCue.h"
#include "OculantUI/Settings/SettingsBinding.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QSpinBox;

namespace oculant {

class FilePicking;
class SettingsNote;
class SettingsRow;

// The Notifications & Sounds page: whether notices are shown and for which hold events, the
// reminder, and the cue sounds with imports of the user's own. Its own state (an import running,
// the last failed choice or import) starts afresh each time the page is made; the permission is
// read again whenever it is shown.
class NotificationsPage final : public SettingsPageView {
    Q_OBJECT
public:
    NotificationsPage(std::weak_ptr<AppModel> model, std::shared_ptr<FilePicking> picker, QWidget* parent = nullptr);
    void refresh() override;
    bool importing() const { return m_importing; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct SoundRow {
        FeedbackCue cue;
        BoundSwitch enabled;
        QComboBox* picker = nullptr;
        QPushButton* import = nullptr;
        // Under the row: the stored sound the validation refuses.
        SettingsNote* invalid = nullptr;
        // Under the row: what went wrong with this cue's sound (a preview, an import, a choice).
        SettingsNote* issue = nullptr;
    };

    void refreshPermission();
    void importSound(FeedbackCue cue);

    std::weak_ptr<AppModel> m_model;
    std::shared_ptr<FilePicking> m_picker;
    bool m_importing = false;
    std::optional<std::string> m_importIssue;
    // The cue whose sound the user last imported or chose, and the one last previewed: the import
    // issue and the player's sound issue show under their rows.
    std::optional<FeedbackCue> m_importCue;
    std::optional<FeedbackCue> m_previewCue;

    SettingsRow* m_notificationsRow = nullptr;
    QCheckBox* m_notifications = nullptr;
    QPushButton* m_testNotice = nullptr;
    std::vector<BoundSwitch> m_noticeSwitches;
    QSpinBox* m_reminder = nullptr;
    std::vector<SoundRow> m_sounds;
    // Under the reminder: the stored reminder the validation refuses (or a fault no sound row
    // takes).
    SettingsNote* m_invalidNote = nullptr;
    SettingsNote* m_issueNote = nullptr;
};

} // namespace oculant
