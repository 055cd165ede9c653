#pragma once

#include "OculantModel/Menu/ClockWatch.h"
#include "OculantModel/Settings/OverviewContent.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <QRect>

#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QHideEvent;
class QResizeEvent;
class QShowEvent;
class QScrollArea;
class QVBoxLayout;

namespace oculant {

class AppModel;
class SettingsGroup;
class SettingsNote;
class SettingsRow;

// The Overview page: renders OverviewContent (what keeps the Mac awake, one row per hold, the
// closed-lid line) and forwards its buttons to the model. It keeps nothing of its own. Rows that
// stay are updated in place (only texts that changed), rows of ended holds go and rows of new
// holds are added, so a click is never cut short and many holds stay cheap to follow. While the
// page is shown in a scroll area, a hold's row outside the visible part keeps its texts until it
// is scrolled into view (every countdown changes at once each minute; laying out text nobody
// sees is the dearest part of following a hundred holds).
class OverviewPage final : public SettingsPageView {
    Q_OBJECT
public:
    explicit OverviewPage(std::weak_ptr<AppModel> model, QWidget* parent = nullptr);
    void refresh() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The countdowns follow the model's clock while the page is on screen.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct ShownRow {
        OverviewContent::Row row;
        SettingsRow* widget = nullptr;
        QPushButton* button = nullptr;
        // What the row is to show once it is in view.
        std::optional<OverviewContent::Row> pending;
    };

    void rebuild(const OverviewContent& content);
    ShownRow addRow(SettingsGroup& group, const OverviewContent::Row& row);
    // Shows `row`; a row outside `band` (a hold's) takes it once it is in view.
    void update(ShownRow& shown, const OverviewContent::Row& row, const std::optional<QRect>& band);
    void apply(ShownRow& shown, const OverviewContent::Row& row);
    // The part of the page the scroll area shows, in the page's coordinates; absent when the
    // whole page counts as shown.
    std::optional<QRect> visibleBand() const;
    static bool inView(const QWidget& widget, const std::optional<QRect>& band, const QWidget& page);
    // Gives the rows now in view what they are to show: at once, or once the layout in progress
    // has placed them.
    void takePendingInView();
    void takePendingInViewSoon();
    void watchScrollArea();
    // Brings the AWAKE REASONS rows in line; false when the holds' order changed otherwise than
    // by ends and additions at the end.
    bool followReasons(const std::vector<OverviewContent::Row>& reasons);
    // Takes out the rows of holds the list no longer has.
    void dropEndedReasons(const std::vector<OverviewContent::Row>& reasons);

    std::weak_ptr<AppModel> m_model;
    // What the model said at the last refresh (kept for its storage).
    OverviewContent m_content;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    SettingsGroup* m_reasonsGroup = nullptr;
    std::vector<ShownRow> m_rightNow;
    std::vector<ShownRow> m_reasons;
    SettingsNote* m_closedLidLine = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    bool m_checkQueued = false;
    // Rows were added, taken out or given new texts since the last look at what is in view.
    bool m_rowsChanged = false;
    ClockWatch m_clockWatch;
};

} // namespace oculant
