#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Menu/ClockWatch.h"
#include "OculantModel/Settings/StatisticsContent.h"
#include "OculantUI/Settings/SettingsPageView.h"

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDialog;
class QHideEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QVBoxLayout;

namespace oculant {

class AppModel;
class FilePicking;
class SettingsGroup;
class SettingsNote;
class SettingsRow;

// The Statistics page: recording and retention, the history's problem, the retained totals, the
// source filter with export and clear, the recent reasons and the checkpoint note. Its filter,
// the count of visible reasons and the last export failure live as long as the page.
class StatisticsPage final : public SettingsPageView {
    Q_OBJECT
public:
    // `presentSheet` opens the clear confirmation over the window; `picker` the export's panel;
    // `calendar` the zone and locale the reasons' start times are shown in (nothing: UTC, in no
    // locale's style).
    StatisticsPage(std::weak_ptr<AppModel> model, std::function<void(QDialog*)> presentSheet,
                    std::shared_ptr<FilePicking> picker, std::function<Calendar()> calendar,
                    QWidget* parent = nullptr);
    void refresh() override;

    const StatisticsContent& content() const { return m_content; }

protected:
    // The running durations follow the model's clock while the page is on screen.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct ShownReason {
        StatisticsContent::ReasonRow row;
        SettingsRow* widget = nullptr;
        QLabel* duration = nullptr;
    };

    QWidget* makeTotals();
    void refreshReasons(const AppModel& model);
    void exportHistory();
    void confirmClear();

    std::weak_ptr<AppModel> m_model;
    std::function<void(QDialog*)> m_presentSheet;
    std::shared_ptr<FilePicking> m_picker;
    std::function<Calendar()> m_calendar;
    StatisticsContent m_content;

    QCheckBox* m_recording = nullptr;
    QComboBox* m_retention = nullptr;
    SettingsNote* m_historyIssue = nullptr;
    std::vector<QLabel*> m_totals; // hold time, completed, active
    QComboBox* m_source = nullptr;
    SettingsNote* m_exportIssue = nullptr;
    QVBoxLayout* m_layout = nullptr;
    SettingsGroup* m_reasons = nullptr;
    std::vector<ShownReason> m_shown;
    QPushButton* m_showMore = nullptr;
    bool m_shownEmpty = false;
    bool m_reasonsBuilt = false;
    ClockWatch m_clockWatch;
};

} // namespace oculant
