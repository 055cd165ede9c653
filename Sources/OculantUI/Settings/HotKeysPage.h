#pragma once

#include "OculantServices/Shortcuts/ShortcutAction.h"
#include "OculantUI/Settings/SettingsPageView.h"
#include "OculantUI/Settings/ShortcutRecorderView.h"

#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QPushButton;

namespace oculant {

class AppModel;
class SettingsNote;

// The Hot Keys page: the seven actions with their global shortcuts; a row's button opens the
// recorder sheet for that action.
class HotKeysPage final : public SettingsPageView {
    Q_OBJECT
public:
    // `presentSheet` opens the recorder as a sheet of the window; without it the recorder opens
    // by itself over this page's window.
    HotKeysPage(std::weak_ptr<AppModel> model, std::function<void(QDialog*)> presentSheet,
                      QWidget* parent = nullptr);
    ~HotKeysPage() override;
    void refresh() override;

    // The action whose recorder is open.
    std::optional<ShortcutAction> editing() const { return m_editing; }
    ShortcutRecorderView* recorder() const { return m_recorder; }

private:
    void edit(ShortcutAction action);

    std::weak_ptr<AppModel> m_model;
    std::function<void(QDialog*)> m_presentSheet;
    std::array<QPushButton*, allShortcutActions.size()> m_buttons{};
    std::optional<ShortcutAction> m_editing;
    QPointer<ShortcutRecorderView> m_recorder;
    SettingsNote* m_invalidNote = nullptr;
};

} // namespace oculant
