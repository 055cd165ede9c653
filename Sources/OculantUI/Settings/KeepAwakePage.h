#pragma once

#include "OculantUI/Settings/SettingsBinding.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <memory>

class QLineEdit;

namespace oculant {

class PresetField;

// The Keep Awake page: the default duration, display sleep and the preset durations' field,
// which is saved on Return or when it loses focus and is never overwritten while it has focus.
class KeepAwakePage final : public SettingsPageView {
    Q_OBJECT
public:
    // `presets` is the window content's field state, which lives on across pages.
    KeepAwakePage(std::weak_ptr<AppModel> model, std::shared_ptr<PresetField> presets, QWidget* parent = nullptr);
    void refresh() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::weak_ptr<AppModel> m_model;
    std::shared_ptr<PresetField> m_presets;
    BoundPicker<int> m_duration;
    BoundSwitch m_displaySleep;
    QLineEdit* m_field = nullptr;
};

} // namespace oculant
