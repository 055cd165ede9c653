/*
 * Builds the history settings page as a fixed column of groups and controls, then brings it up to
 * date through refresh. The switches and combos write straight into the model through
 * StatisticsContent helpers. The source filter, the show-more count and the last export failure
 * stay in the page's own m_content. refresh reads the settings, the totals and the history issue,
 * then hands the reasons list to refreshReasons. refreshReasons rewrites texts in place when the
 * rows keep the same ids and otherwise swaps in a newly built group. showEvent and hideEvent start
 * and stop a clock watch, so running durations advance only while the page is visible.
 */
#include "OculantUI/Settings/StatisticsPage.h"

#include "OculantCore/History/SessionHistory.h"
#include "OculantCore/Time/Calendar.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Features/HistoryFeature.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/FilePicking.h"
#include "OculantUI/Settings/FocusedWheel.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"
#include "OculantUI/Settings/SettingsTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace oculant {

namespace {

// A caption or explanation of the totals card: sans 12 in the secondary colour.
SettingsText* secondaryText(const char* text, QWidget* parent) {
    return new SettingsText(qs(text), SettingsTheme::sans(12), DesignPalette::ink2(), parent);
}

} // namespace

// Widgets are created in display order. The reasons group starts as an empty placeholder so
// refreshReasons always has a widget in m_layout to replace, and the final refresh fills in every
// value.
StatisticsPage::StatisticsPage(std::weak_ptr<AppModel> model, std::function<void(QDialog*)> presentSheet,
                                 std::shared_ptr<FilePicking> picker, std::function<Calendar()> calendar,
                                 QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)), m_presentSheet(std::move(presentSheet)),
      m_picker(std::move(picker)), m_calendar(std::move(calendar)) {
    setObjectName(QStringLiteral("statisticsPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(18);

    // 1. Recording and retention.
    auto* local = new SettingsGroup(qs(StatisticsContent::localEyebrow), std::nullopt, this);
    local->setObjectName(QStringLiteral("historyLocal"));
    auto* record = new SettingsRow(qs(StatisticsContent::recordTitle), qs(StatisticsContent::recordDetail));
    m_recording = settingsSwitch(qs(StatisticsContent::recordTitle), QStringLiteral("historyRecording"));
    m_recording->setAccessibleDescription(qs(StatisticsContent::recordDetail));
    // clicked rather than toggled: it fires only on a user click, so refresh setting the switch
    // does not write back into the model.
    connect(m_recording, &QAbstractButton::clicked, this, [this](bool checked) {
        if (auto owner = m_model.lock())
            StatisticsContent::setHistoryEnabled(*owner, checked);
    });
    record->addControl(m_recording);
    local->addRow(record);
    auto* retention = new SettingsRow(qs(StatisticsContent::retentionTitle), qs(StatisticsContent::retentionDetail));
    m_retention = new QComboBox;
    m_retention->setObjectName(QStringLiteral("historyRetention"));
    takeWheelOnlyWhileEditing(m_retention);
    m_retention->setAccessibleName(qs(StatisticsContent::retentionLabel));
    m_retention->setFixedWidth(120);
    // Each choice stores its day count as item data, which refresh looks up with findData.
    for (const auto& [days, title] : StatisticsContent::retentionChoices)
        m_retention->addItem(qs(title), days);
    // activated fires only on a user choice, so setCurrentIndex in refresh does not echo back into
    // the model.
    connect(m_retention, &QComboBox::activated, this, [this](int index) {
        if (auto owner = m_model.lock())
            StatisticsContent::setRetentionDays(*owner, m_retention->itemData(index).toInt());
    });
    retention->addControl(m_retention);
    local->addRow(retention);
    m_layout->addWidget(local);

    // 2. The history's problem.
    m_historyIssue = SettingsNote::danger(QStringLiteral("historyIssue"), this);
    m_layout->addWidget(m_historyIssue);

    // 3. Totals.
    auto* totals = new SettingsGroup(qs(StatisticsContent::totalsEyebrow), std::nullopt, this);
    totals->setObjectName(QStringLiteral("historyTotals"));
    totals->addRow(makeTotals());
    auto* explanation = new QWidget;
    auto* explanationLayout = new QVBoxLayout(explanation);
    explanationLayout->setContentsMargins(14, 0, 14, 12);
    explanationLayout->addWidget(secondaryText(StatisticsContent::totalsNote, explanation));
    totals->addRow(explanation);
    m_layout->addWidget(totals);

    // 4. The toolbar.
    auto* toolbar = new QHBoxLayout;
    auto* sourceLabel = new SettingsText(qs(StatisticsContent::sourceLabel), SettingsTheme::sans(13), DesignPalette::ink(), this);
    sourceLabel->setWordWrap(false);
    toolbar->addWidget(sourceLabel);
    m_source = new QComboBox(this);
    m_source->setObjectName(QStringLiteral("historySource"));
    takeWheelOnlyWhileEditing(m_source);
    m_source->setAccessibleName(qs(StatisticsContent::sourceLabel));
    m_source->setMaximumWidth(240);
    sourceLabel->setBuddy(m_source);
    // Item data is the choice's value string, handed to m_content when the choice is activated.
    for (const auto& choice : StatisticsContent::sourceChoices())
        m_source->addItem(qs(choice.title), qs(choice.value));
    // The source filter is page-local: it changes m_content and redraws without touching the
    // model.
    connect(m_source, &QComboBox::activated, this, [this](int index) {
        m_content.setSource(m_source->itemData(index).toString().toStdString());
        refresh();
    });
    toolbar->addWidget(m_source);
    toolbar->addStretch(1);
    auto* exporting = settingsButton(qs(StatisticsContent::exportTitle), false, QStringLiteral("historyExport"), this);
    connect(exporting, &QPushButton::clicked, this, [this] { exportHistory(); });
    toolbar->addWidget(exporting);
    auto* clear = settingsButton(qs(StatisticsContent::clearTitle), false, QStringLiteral("historyClear"), this);
    connect(clear, &QPushButton::clicked, this, [this] { confirmClear(); });
    toolbar->addWidget(clear);
    m_layout->addLayout(toolbar);

    // 5. The last export failure.
    m_exportIssue = SettingsNote::danger(QStringLiteral("historyExportIssue"), this);
    m_layout->addWidget(m_exportIssue);

    // 6. The reasons (filled by refresh), then the note.
    m_reasons = new SettingsGroup(qs(StatisticsContent::reasonsEyebrow), std::nullopt, this);
    m_layout->addWidget(m_reasons);
    auto* note = secondaryText(StatisticsContent::checkpointNote, this);
    note->setObjectName(QStringLiteral("historyCheckpointNote"));
    m_layout->addWidget(note);
    // Without a live model, refresh returns early and the controls keep their initial values.
    refresh();
}

// Builds three columns, each a large value label above a caption. Labels are pushed to m_totals in
// the loop's order, and refresh pairs them with the totals by that index.
QWidget* StatisticsPage::makeTotals() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("historyTotalsRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(24);
    for (const char* caption :
         {StatisticsContent::holdTimeCaption, StatisticsContent::completedCaption, StatisticsContent::activeCaption}) {
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        // Shows "0" until the first refresh sets the real value.
        auto* value = new SettingsText(QStringLiteral("0"), SettingsTheme::heading(28), DesignPalette::ink(), row);
        value->setWordWrap(false);
        value->setObjectName(QStringLiteral("historyTotal"));
        value->setAccessibleName(qs(caption));
        m_totals.push_back(value);
        column->addWidget(value);
        column->addWidget(secondaryText(caption, row));
        column->addStretch(1);
        layout->addLayout(column, 1);
    }
    return row;
}

void StatisticsPage::showEvent(QShowEvent* event) {
    SettingsPageView::showEvent(event);
    // The watch gets the model and a callback that answers from the model's sessions through
    // StatisticsContent::changesAt for a given date; each show starts it again.
    m_clockWatch.start(m_model.lock(), [](const AppModel& model, Date after) {
        return StatisticsContent::changesAt(model.history().sessions(), after);
    });
}

void StatisticsPage::hideEvent(QHideEvent* event) {
    // Pairs with the start in showEvent, so the clock watch runs only while the page is on screen.
    m_clockWatch.stop();
    SettingsPageView::hideEvent(event);
}

void StatisticsPage::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    const AppSettings& settings = model->settings();
    showSwitch(m_recording, settings.historyEnabled);
    // findData gives -1 for a day count with no listed choice, which clears the selection. The
    // index is set only when it differs from the current one.
    if (const int index = m_retention->findData(settings.historyRetentionDays); index != m_retention->currentIndex())
        m_retention->setCurrentIndex(index);
    m_historyIssue->showText(model->history().issue());

    const auto totals = StatisticsContent::totals(model->history().sessions(), model->now());
    // Pointers in the same order as m_totals; a label's text is set only when it differs, so
    // unchanged labels are left untouched.
    const std::string* values[] = {&totals.holdTime, &totals.completed, &totals.active};
    for (std::size_t index = 0; index < m_totals.size(); ++index)
        if (m_totals[index]->text() != qs(*values[index]))
            m_totals[index]->setText(qs(*values[index]));
    m_exportIssue->showText(m_content.exportIssue());
    refreshReasons(*model);
}

void StatisticsPage::refreshReasons(const AppModel& model) {
    // Without a calendar provider, start times are formatted with a UTC Calendar.
    const auto list =
        m_content.list(model.history().sessions(), model.now(), m_calendar ? m_calendar() : Calendar("UTC"));
    const bool empty = list.rows.empty();
    // The existing widgets are reused only if a group was built before, the emptiness and the
    // presence of a show-more button both match, and the rows carry the same ids in the same
    // order. Because std::equal is given both ranges, the counts must also be equal. Example:
    // three shown ids against four new ones fail the check and force a rebuild.
    const bool sameShape =
        m_reasonsBuilt && m_shownEmpty == empty && (m_showMore != nullptr) == list.showsMore &&
        std::equal(m_shown.begin(), m_shown.end(), list.rows.begin(), list.rows.end(),
                   [](const ShownReason& shownReason, const StatisticsContent::ReasonRow& row) { return shownReason.row.id == row.id; });
    if (sameShape) {
        // The same records: only their texts (a running one's duration) change.
        for (std::size_t index = 0; index < m_shown.size(); ++index) {
            auto& reason = m_shown[index];
            const auto& row = list.rows[index];
            // Rows that compare equal are skipped; otherwise the title, detail and duration are
            // rewritten, and the stored row is updated for the next comparison.
            if (reason.row == row)
                continue;
            reason.widget->setTitle(qs(row.title));
            reason.widget->setDetail(qs(row.detail));
            reason.duration->setText(qs(row.duration));
            reason.row = row;
        }
        return;
    }

    // A rebuild makes a whole new group. m_shown and m_showMore are reset before they are
    // refilled, so they never point into the old group.
    auto* group = new SettingsGroup(qs(StatisticsContent::reasonsEyebrow), std::nullopt, this);
    group->setObjectName(QStringLiteral("historyReasons"));
    m_shown.clear();
    m_showMore = nullptr;
    m_shownEmpty = empty;
    m_reasonsBuilt = true;
    // An empty list gets a single placeholder row, and the loop below then adds nothing.
    if (empty) {
        auto* none = new QWidget;
        auto* noneLayout = new QVBoxLayout(none);
        noneLayout->setContentsMargins(14, 14, 14, 14);
        auto* text = new SettingsText(qs(StatisticsContent::noReasons), SettingsTheme::sans(13), DesignPalette::ink2(), none);
        text->setObjectName(QStringLiteral("historyNoReasons"));
        noneLayout->addWidget(text);
        group->addRow(none);
    }
    for (const auto& row : list.rows) {
        auto* widget = new SettingsRow(qs(row.title), qs(row.detail));
        widget->setObjectName(QStringLiteral("historyReason"));
        auto* duration = new SettingsText(qs(row.duration), SettingsTheme::mono(12), DesignPalette::ink());
        duration->setObjectName(QStringLiteral("historyReasonDuration"));
        duration->setWordWrap(false);
        widget->addControl(duration);
        group->addRow(widget);
        m_shown.push_back({row, widget, duration});
    }
    // The button asks m_content for more rows and then refreshes the whole page, which compares
    // the new list against the shown one.
    if (list.showsMore) {
        auto* more = new QWidget;
        auto* moreLayout = new QHBoxLayout(more);
        moreLayout->setContentsMargins(14, 14, 14, 14);
        m_showMore = settingsButton(qs(StatisticsContent::showMoreTitle), false, QStringLiteral("historyShowMore"), more);
        connect(m_showMore, &QPushButton::clicked, this, [this] {
            m_content.showMore();
            refresh();
        });
        moreLayout->addWidget(m_showMore);
        moreLayout->addStretch(1);
        group->addRow(more);
    }
    delete m_layout->replaceWidget(m_reasons, group); // the old item is ours to delete
    // The old group is handed to discardWidget once it is out of the layout, and m_reasons then
    // refers to the new group for the next swap.
    discardWidget(m_reasons);
    m_reasons = group;
}

// Without a picker, export does nothing. The panel answers later through a callback, so the page
// is held by a QPointer and checked before use.
void StatisticsPage::exportHistory() {
    if (!m_picker)
        return;
    FilePickerRequest request;
    request.mode = FilePickerRequest::Mode::save;
    request.proposedName = qs(StatisticsContent::exportFileName);
    request.nameFilters = {QStringLiteral("JSON (*.json)")};
    QPointer<StatisticsPage> self(this);
    // The request asks for a save panel with a proposed JSON file name and a JSON filter.
    m_picker->pick(window(), std::move(request), [self](std::optional<std::filesystem::path> chosen) {
        if (!self || !chosen)
            return; // cancelled: an earlier failure stays on screen
        if (auto owner = self->m_model.lock())
            self->m_content.exportHistory(*owner, *chosen);
        self->refresh();
    });
}

// The confirmation opens as a sheet of the window and answers through its buttons.
void StatisticsPage::confirmClear() {
    Confirmation confirmation{
        .title = qs(StatisticsContent::clearAlertTitle),
        .message = qs(StatisticsContent::clearAlertMessage),
        .confirmTitle = qs(StatisticsContent::clearConfirmTitle),
        .cancelTitle = qs(StatisticsContent::clearCancelTitle),
        .destructive = true,
        .objectName = QStringLiteral("historyClearAlert"),
        .confirmName = QStringLiteral("historyClearConfirm"),
        .cancelName = QStringLiteral("historyClearCancel"),
    };
    // The answer may arrive after the page is gone, so the callback captures only a weak model
    // pointer, not this.
    std::weak_ptr<AppModel> weak = m_model;
    auto* sheet = confirmationSheet(confirmation, [weak](bool confirmed) {
        if (!confirmed)
            return;
        if (auto owner = weak.lock())
            owner->history().clear();
    });
    openSheet(sheet, m_presentSheet, this);
}

} // namespace oculant
