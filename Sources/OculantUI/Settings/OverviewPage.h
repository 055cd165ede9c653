#pragma once

#include "OculantUI/Settings/SettingsPageView.h"

#include <memory>

class QVBoxLayout;

namespace oculant {

class AppModel;

// The Overview page: renders OverviewContent (what keeps the Mac awake, one row per hold, the
// closed-lid line) and forwards its buttons to the model. It keeps nothing of its own, so it is
// simply rebuilt at every refresh.
class OverviewPage final : public SettingsPageView {
    Q_OBJECT
public:
    explicit OverviewPage(std::weak_ptr<AppModel> model, QWidget* parent = nullptr);
    void refresh() override;

private:
    std::weak_ptr<AppModel> m_model;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
};

} // namespace oculant
