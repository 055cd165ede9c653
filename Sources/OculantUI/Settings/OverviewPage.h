#pragma once

#include "OculantModel/Menu/ClockWatch.h"
#include "OculantModel/Settings/OverviewContent.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <QElapsedTimer>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QHideEvent;
class QShowEvent;
class QTimer;
class QVBoxLayout;

namespace oculant {

class AppModel;
class HoldRowList;
class SettingsGroup;
class SettingsNote;
class SettingsRow;

// The Overview page: renders OverviewContent (what keeps the Mac awake, one row per hold, the
// closed-lid line) and forwards its buttons to the model. It keeps nothing of its own. The
// RIGHT NOW rows that stay are updated in place (only texts that changed), so a click is never
// cut short; the hold rows are a HoldRowList, which makes only the rows in view. The page
// follows the model at most once per follow interval: changes that come sooner are shown
// together when it has passed.
class OverviewPage final : public SettingsPageView {
    Q_OBJECT
public:
    explicit OverviewPage(std::weak_ptr<AppModel> model, QWidget* parent = nullptr);
    void refresh() override;

    // The shortest time between two readings of the model (a quarter of a second unless set).
    static void setFollowInterval(std::chrono::milliseconds interval);
    static std::chrono::milliseconds followInterval();
    // How many times the page has read the model.
    std::size_t readings() const { return m_readings; }

protected:
    // The countdowns follow the model's clock while the page is on screen.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct ShownRow {
        OverviewContent::Row row;
        SettingsRow* widget = nullptr;
        QPushButton* button = nullptr;
    };

    // Reads the model and brings the page in line with it.
    void follow();
    void rebuild(const OverviewContent& content);
    ShownRow addRow(SettingsGroup& group, const OverviewContent::Row& row);
    void apply(ShownRow& shown, const OverviewContent::Row& row);
    void followReasons(const std::vector<OverviewContent::Row>& reasons);

    std::weak_ptr<AppModel> m_model;
    // What the model said at the last reading (kept for its storage).
    OverviewContent m_content;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    SettingsGroup* m_reasonsGroup = nullptr;
    HoldRowList* m_reasons = nullptr;
    std::vector<ShownRow> m_rightNow;
    SettingsNote* m_closedLidLine = nullptr;
    ClockWatch m_clockWatch;
    // When the model was last read, and the reading that waits for the interval to pass.
    QElapsedTimer m_lastReading;
    QTimer* m_nextReading = nullptr;
    std::size_t m_readings = 0;
};

} // namespace oculant
