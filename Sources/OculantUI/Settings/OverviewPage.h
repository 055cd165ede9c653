#pragma once

#include "OculantModel/Settings/OverviewContent.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace oculant {

class AppModel;
class SettingsNote;
class SettingsRow;

// The Overview page: renders OverviewContent (what keeps the Mac awake, one row per hold, the
// closed-lid line) and forwards its buttons to the model. It keeps nothing of its own. While the
// rows stay the same rows (the clock only changes their texts) they are updated in place, so a
// click is never cut short; otherwise the page is made afresh.
class OverviewPage final : public SettingsPageView {
    Q_OBJECT
public:
    explicit OverviewPage(std::weak_ptr<AppModel> model, QWidget* parent = nullptr);
    void refresh() override;

private:
    void rebuild(const OverviewContent& content);
    void updateTexts(const OverviewContent& content);

    std::weak_ptr<AppModel> m_model;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    std::optional<OverviewContent> m_shown;
    std::vector<SettingsRow*> m_rows; // RIGHT NOW, then AWAKE REASONS
    std::vector<QPushButton*> m_buttons;
    SettingsNote* m_closedLidLine = nullptr;
};

} // namespace oculant
