#pragma once

#include "OculantUI/Settings/SettingsBinding.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <memory>

namespace oculant {

// The Battery & Safety page: the battery floor, whether it applies on AC, Low Power Mode.
class SafetyPage final : public SettingsPageView {
    Q_OBJECT
public:
    explicit SafetyPage(std::weak_ptr<AppModel> model, QWidget* parent = nullptr);
    void refresh() override;

private:
    std::weak_ptr<AppModel> m_model;
    BoundPicker<int> m_floor;
    BoundSwitch m_ignoreOnAC;
    BoundSwitch m_lowPower;
};

} // namespace oculant
