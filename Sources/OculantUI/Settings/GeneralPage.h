#pragma once

#include "OculantUI/Settings/SettingsBinding.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <memory>
#include <optional>
#include <vector>

class QPushButton;

namespace oculant {

class LoginItem;
class SettingsRow;
class SettingsText;

// The General page: launch at login and keeping awake at launch, the Dock icon and clicks, the
// toggle shortcut, sleep and user switching, and updates. Its top place belongs to the
// preferences file group (`preferencesFileSlot`). Controls show the stored values at every
// refresh and write through the model.
class GeneralPage final : public SettingsPageView {
    Q_OBJECT
public:
    // Without a login item the launch-at-login button does nothing and stays disabled.
    GeneralPage(std::weak_ptr<AppModel> model, std::shared_ptr<LoginItem> loginItem, QWidget* parent = nullptr);
    void refresh() override;

    // Where the preferences file group goes: the page's first place, empty until it exists.
    QWidget* preferencesFileSlot() const { return m_preferencesFileSlot; }

private:
    std::weak_ptr<AppModel> m_model;
    std::shared_ptr<LoginItem> m_loginItem;
    QWidget* m_preferencesFileSlot = nullptr;
    SettingsRow* m_loginRow = nullptr;
    QPushButton* m_loginButton = nullptr;
    std::vector<BoundSwitch> m_switches;
    BoundSwitch m_resume;
    BoundPicker<std::string> m_dock;
    BoundPicker<bool> m_clicks;
    SettingsText* m_shortcut = nullptr;
    SettingsRow* m_shortcutRow = nullptr;
    std::optional<bool> m_shortcutDisabled; // as the row's detail last said
    SettingsRow* m_updatesRow = nullptr;
    QPushButton* m_checkButton = nullptr;
    SettingsRow* m_automaticRow = nullptr;
    QCheckBox* m_automatic = nullptr;
};

} // namespace oculant
