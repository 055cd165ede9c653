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
class SettingsGroup;
class SettingsNote;
class SettingsRow;

// The Overview page: renders OverviewContent (what keeps the Mac awake, one row per hold, the
// closed-lid line) and forwards its buttons to the model. It keeps nothing of its own. Rows that
// stay are updated in place (only texts that changed), rows of ended holds go and rows of new
// holds are added, so a click is never cut short and many holds stay cheap to follow.
class OverviewPage final : public SettingsPageView {
public:
    explicit OverviewPage(std::weak_ptr<AppModel> model, QWidget* parent = nullptr);
    void refresh() override;

private:
    struct ShownRow {
        OverviewContent::Row row;
        SettingsRow* widget = nullptr;
        QPushButton* button = nullptr;
    };

    void rebuild(const OverviewContent& content);
    ShownRow addRow(SettingsGroup& group, const OverviewContent::Row& row);
    static void update(ShownRow& shown, const OverviewContent::Row& row);
    // Brings the AWAKE REASONS rows in line; false when the holds' order changed otherwise than
    // by ends and additions at the end.
    bool followReasons(const std::vector<OverviewContent::Row>& reasons);
    // Takes out the rows of holds the list no longer has.
    void dropEndedReasons(const std::vector<OverviewContent::Row>& reasons);

    std::weak_ptr<AppModel> m_model;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    SettingsGroup* m_reasonsGroup = nullptr;
    std::vector<ShownRow> m_rightNow;
    std::vector<ShownRow> m_reasons;
    SettingsNote* m_closedLidLine = nullptr;
};

} // namespace oculant
