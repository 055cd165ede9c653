#pragma once

#include "OculantModel/Settings/InspectorContent.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <string>
#include <vector>

namespace oculant {

// The Why Awake page: a snapshot, taken when the page is made, of the application's own reasons
// and of every power assertion the system reports. It does not follow the model.
class InspectorPage final : public SettingsPageView {
    Q_OBJECT
public:
    InspectorPage(std::vector<std::string> reasons, InspectorContent::Read read, QWidget* parent = nullptr);
    void refresh() override {}

    const InspectorContent& inspector() const { return m_inspector; }

private:
    std::vector<std::string> m_reasons;
    InspectorContent m_inspector;
};

} // namespace oculant
