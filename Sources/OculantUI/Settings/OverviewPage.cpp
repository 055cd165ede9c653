/*
 * Shows the model's OverviewContent, read at most once per follow interval. refresh() either reads
 * at once through follow() or arms a single-shot timer for what is left of the interval. follow()
 * fills m_content; if the RIGHT NOW rows differ in count or kind it rebuilds the whole body,
 * otherwise it patches texts in place and then brings the reasons group and the closed-lid line in
 * line. Every button holds the model weakly and hands its row to OverviewContent::perform. The
 * clock watch runs only between showEvent and hideEvent.
 */
#include "OculantUI/Settings/OverviewPage.h"

#include "OculantModel/AppModel.h"
#include "OculantUI/Settings/HoldRowList.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace oculant {

namespace {

// One interval at namespace scope, shared by every OverviewPage: a change through
// setFollowInterval also applies to pages already made, from their next refresh on.
std::chrono::milliseconds followIntervalInForce{250};

// Each action has its own object name for the button; the return after the switch gives an empty
// name for a value outside the three listed.
QString objectNameFor(OverviewContent::Action action) {
    switch (action) {
    case OverviewContent::Action::toggle:
        return QStringLiteral("overviewToggle");
    case OverviewContent::Action::resumeAutomation:
        return QStringLiteral("overviewResumeAutomation");
    case OverviewContent::Action::stopHold:
        return QStringLiteral("overviewStopHold");
    }
    return {};
}

// Rows of the same kind can keep their widgets and differ only in text. A different action, hold
// or prominence needs a new button, because prominence is set when settingsButton builds it and
// the row is captured by its click handler.
bool sameKind(const OverviewContent::Row& a, const OverviewContent::Row& b) {
    return a.action == b.action && a.holdID == b.holdID && a.prominent == b.prominent;
}

} // namespace

// A zero or negative interval turns the throttle off, since refresh only waits when the interval's
// count is above zero.
void OverviewPage::setFollowInterval(std::chrono::milliseconds interval) { followIntervalInForce = interval; }

std::chrono::milliseconds OverviewPage::followInterval() { return followIntervalInForce; }

OverviewPage::OverviewPage(std::weak_ptr<AppModel> model, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("overviewPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Single-shot timer for the one deferred reading; however many refreshes arrive while it runs,
    // they lead to one follow().
    m_nextReading = new QTimer(this);
    m_nextReading->setSingleShot(true);
    connect(m_nextReading, &QTimer::timeout, this, [this] { follow(); });
    // The first reading happens at construction, so the page has a body before it is shown. If the
    // model is already gone, m_body stays null and m_lastReading stays invalid.
    follow();
}

void OverviewPage::refresh() {
    // A burst of changes (a hundred requests at once) is read once per interval, not once each.
    const auto interval = followIntervalInForce;
    // Example with 250 ms: the last reading was 100 ms ago, so the timer starts for 150 ms and
    // this call returns. Later refreshes inside that window find the timer active and add nothing.
    // Without a valid last reading, or with the throttle off, the model is read at once.
    if (m_lastReading.isValid() && interval.count() > 0) {
        const auto since = std::chrono::milliseconds(m_lastReading.elapsed());
        if (since < interval) {
            if (!m_nextReading->isActive())
                m_nextReading->start(interval - since);
            return;
        }
    }
    follow();
}

void OverviewPage::follow() {
    // Stops a pending deferred reading, so a reading made now is not followed by a second one.
    m_nextReading->stop();
    auto model = m_model.lock();
    // With the model gone nothing is read, and the throttle clock is not restarted.
    if (!model)
        return;
    // Restarted before the no-change check, so a reading that changes nothing still counts toward
    // the interval.
    m_lastReading.start();
    // Most ticks of the clock change no text on the page.
    if (m_body && m_content.readsTheSame(*model))
        return;
    // Counts only readings that refilled the content; a reading that found the same texts is not
    // counted.
    ++m_readings;
    // Fills the kept m_content in place, so its storage is reused from reading to reading.
    OverviewContent::fill(*model, m_content);
    const OverviewContent& content = m_content;
    // Four-iterator std::equal also compares lengths, so a row added or removed counts as a
    // change. Without a body there is nothing to compare, and the result is false.
    const bool sameRightNow =
        m_body && std::equal(m_rightNow.begin(), m_rightNow.end(), content.rightNow.begin(), content.rightNow.end(),
                             [](const ShownRow& shown, const OverviewContent::Row& row) { return sameKind(shown.row, row); });
    if (!sameRightNow) {
        rebuild(content);
        return;
    }
    // The lengths are equal here, so the shown rows and the new rows line up index by index.
    for (std::size_t index = 0; index < m_rightNow.size(); ++index)
        apply(m_rightNow[index], content.rightNow[index]);
    followReasons(content.reasons);
    // The label is written only when its text differs.
    if (m_closedLidLine->text() != QString::fromStdString(content.closedLidLine))
        m_closedLidLine->setText(QString::fromStdString(content.closedLidLine));
}

void OverviewPage::showEvent(QShowEvent* event) {
    // The base handler runs first; the clock watch then follows OverviewContent::changesAt while
    // the page is on screen.
    SettingsPageView::showEvent(event);
    m_clockWatch.start(m_model.lock(), &OverviewContent::changesAt);
}

void OverviewPage::hideEvent(QHideEvent* event) {
    // The watch stops before the base hide handling, so no clock change reaches a hidden page.
    m_clockWatch.stop();
    SettingsPageView::hideEvent(event);
}

// Once the rows differ, title and detail are set again. The button text is set only when it
// differs, so a button under the pointer is not redrawn for nothing.
void OverviewPage::apply(ShownRow& shown, const OverviewContent::Row& row) {
    // The widgets show `shown.row`: a row that stays the same is not read back from its labels.
    if (shown.row == row)
        return;
    shown.widget->setTitle(QString::fromStdString(row.title));
    shown.widget->setDetail(QString::fromStdString(row.detail));
    const QString title = QString::fromStdString(row.buttonTitle);
    if (shown.button->text() != title)
        shown.button->setText(title);
    // The stored copy is what the next reading is compared against.
    shown.row = row;
}

void OverviewPage::followReasons(const std::vector<OverviewContent::Row>& reasons) {
    // An empty list removes the group. Clearing both pointers makes the next non-empty list build
    // a new group.
    if (reasons.empty()) {
        discardWidget(m_reasonsGroup);
        m_reasonsGroup = nullptr;
        m_reasons = nullptr;
        return;
    }
    if (!m_reasonsGroup) {
        m_reasonsGroup = new SettingsGroup(QString::fromUtf8(OverviewContent::reasonsEyebrow), std::nullopt, m_body);
        m_reasonsGroup->setObjectName(QStringLiteral("overviewReasons"));
        // A weak copy, so the list's handler does not keep the model alive.
        std::weak_ptr<AppModel> weak = m_model;
        m_reasons = new HoldRowList([weak](const OverviewContent::Row& row) {
            if (auto target = weak.lock())
                OverviewContent::perform(*target, row);
        });
        m_reasonsGroup->addRow(m_reasons);
        // Index 1 places the group after the RIGHT NOW group and before the closed-lid line.
        // rebuild adds those two first, at 0 and 1.
        m_bodyLayout->insertWidget(1, m_reasonsGroup);
    }
    // Runs for a new group and for an existing one alike; the HoldRowList receives the whole list
    // each time.
    m_reasons->setRows(reasons);
}

OverviewPage::ShownRow OverviewPage::addRow(SettingsGroup& group, const OverviewContent::Row& row) {
    auto* shown = new SettingsRow(QString::fromStdString(row.title), QString::fromStdString(row.detail));
    auto* button = settingsButton(QString::fromStdString(row.buttonTitle), row.prominent, objectNameFor(row.action));
    std::weak_ptr<AppModel> weak = m_model;
    // The action is fixed per row: a row that would act otherwise is a new row.
    connect(button, &QPushButton::clicked, this, [weak, row] {
        if (auto target = weak.lock())
            OverviewContent::perform(*target, row);
    });
    shown->addControl(button);
    group.addRow(shown);
    return {row, shown, button};
}

void OverviewPage::rebuild(const OverviewContent& content) {
    // The whole body is replaced. The old row records and the reasons pointers go with it, so
    // followReasons builds a fresh group inside the new body.
    discardWidget(m_body);
    m_rightNow.clear();
    m_reasonsGroup = nullptr;
    m_reasons = nullptr;
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(18);

    auto* rightNow = new SettingsGroup(QString::fromUtf8(OverviewContent::rightNowEyebrow), std::nullopt, m_body);
    rightNow->setObjectName(QStringLiteral("overviewRightNow"));
    for (const auto& row : content.rightNow)
        m_rightNow.push_back(addRow(*rightNow, row));
    m_bodyLayout->addWidget(rightNow);
    // Added after RIGHT NOW, so it keeps index 1 until a reasons group is inserted before it.
    m_closedLidLine = new SettingsNote(QString::fromStdString(content.closedLidLine), DesignPalette::ink2(), m_body);
    m_closedLidLine->setObjectName(QStringLiteral("overviewClosedLid"));
    m_bodyLayout->addWidget(m_closedLidLine);
    followReasons(content.reasons);
    // The finished body goes into the page's own layout only after all its rows exist.
    m_layout->addWidget(m_body);
}

} // namespace oculant
