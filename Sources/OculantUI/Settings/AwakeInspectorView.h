#pragma once

#include "OculantModel/Settings/AwakeInspectorModel.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <string>
#include <vector>

namespace oculant {

// The Why Awake page: a snapshot, taken when the page is made, of the application's own reasons
// and of every power assertion the system reports. It does not follow the model.
class AwakeInspectorView final : public SettingsPageView {
    Q_OBJECT
public:
    AwakeInspectorView(std::vector<std::string> reasons, AwakeInspectorModel::Read read, QWidget* parent = nullptr);
    void refresh() override {}

    const AwakeInspectorModel& inspector() const { return m_inspector; }

private:
    std::vector<std::string> m_reasons;
    AwakeInspectorModel m_inspector;
};

} // namespace oculant
