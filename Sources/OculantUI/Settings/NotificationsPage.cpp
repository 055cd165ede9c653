/*
 * Builds the notifications settings page. It has a notifications switch with permission details
 * and test and refresh-permission buttons, a switch for each notice plus a reminder stepper, and
 * one row per feedback cue with an enable switch, a sound picker, an import button and a preview
 * button. User actions go to the model's imports and feedback services, some of them with
 * callbacks; each callback holds a QPointer and refreshes only if the page still exists. refresh
 * rebuilds every control from the settings and the feedback service. It routes the refused-value
 * note to the field at fault, gathers missing-sound, import and player issues under the cue last
 * acted on, and leaves the rest to the note at the page's foot. Permission is queried again each
 * time the page is shown.
 */
#include "OculantUI/Settings/NotificationsPage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/ImportsFeature.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Settings/NotificationsContent.h"
#include "OculantPlatform/Foundation/FailureText.h"
#include "OculantServices/Feedback/FeedbackControlling.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/FilePicking.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/FocusedWheel.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace oculant {

namespace {

constexpr int longestReminder = static_cast<int>(FeedbackSettings::maximumReminderMinutes);

// The reminder's stepper: "Off" or "Every <n> min", stepped with its arrows from 0 to 1440, also
// from a stored value out of range.
class ReminderStepper final : public QSpinBox {
public:
    ReminderStepper() {
        setObjectName(QStringLiteral("feedbackReminder"));
        takeWheelOnlyWhileEditing(this);
        setAccessibleName(qs(NotificationsContent::reminderTitle));
        setRange(0, longestReminder);
        setFixedWidth(190);
        // The text is read-only, and valueFromText and validate below ignore typing, so the value
        // changes only through the arrows, stepBy or code.
        lineEdit()->setReadOnly(true);
    }

    void stepBy(int steps) override {
        // The sum is computed in 64 bits so that an extreme stored value plus steps cannot
        // overflow int. For example, 1439 plus 10 steps gives 1449, clamped to 1440, and a stored
        // 2000 stepped down by 1 gives 1999, clamped to 1440.
        const std::int64_t stepped = std::int64_t{value()} + std::int64_t{steps} * singleStep();
        setValue(static_cast<int>(std::clamp<std::int64_t>(stepped, 0, longestReminder)));
    }

protected:
    // The arrows are judged against 0 and longestReminder, not against the widened range. A stored
    // 2000 allows only down, and a stored -5 allows only up.
    StepEnabled stepEnabled() const override {
        StepEnabled enabled = StepNone;
        if (value() < longestReminder)
            enabled |= StepUpEnabled;
        if (value() > 0)
            enabled |= StepDownEnabled;
        return enabled;
    }
    QString textFromValue(int value) const override { return qs(NotificationsContent::reminderLabel(value)); }
    // The value never comes from text; the current value is returned unchanged.
    int valueFromText(const QString&) const override { return value(); }
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
};

// Shows the stored reminder as it is: the stepper's range widens to hold one out of range.
void showReminder(QSpinBox* control, std::int64_t minutes) {
    // The 64-bit minutes are clamped into int range before narrowing, so a huge stored value shows
    // as the int limit instead of wrapping.
    const int shown = static_cast<int>(
        std::clamp<std::int64_t>(minutes, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    showQuietly(control, [shown](QSpinBox* quiet) {
        // The range only ever widens to include the value: 2000 gives 0 to 2000, -5 gives -5 to
        // 1440, and any in-range value restores 0 to 1440. This keeps setValue from clamping a
        // stored value.
        quiet->setRange(std::min(shown, 0), std::max(shown, longestReminder));
        quiet->setValue(shown);
    });
}

QString cueName(FeedbackCue cue) { return qs(rawValue(cue)); }

SettingsNote* invalidNote(const QString& name) {
    auto* note = SettingsNote::danger(name);
    note->keepSpaceOnceShown();
    return note;
}

} // namespace

NotificationsPage::NotificationsPage(std::weak_ptr<AppModel> model, std::shared_ptr<FilePicking> picker,
                                           QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)), m_picker(std::move(picker)) {
    setObjectName(QStringLiteral("feedbackPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    auto* notifications = new SettingsGroup(qs(NotificationsContent::notificationsEyebrow),
                                            qs(NotificationsContent::notificationsFooter), this);
    notifications->setObjectName(QStringLiteral("feedbackNotifications"));
    m_notifications = settingsSwitch(QStringLiteral("Show notifications"), QStringLiteral("feedbackShowNotifications"));
    // clicked fires only on user interaction, so showSwitch in refresh does not trigger this
    // handler.
    connect(m_notifications, &QCheckBox::clicked, this, [this](bool on) {
        const auto target = m_model.lock();
        if (!target)
            return;
        // Turning the switch off needs no permission and is written straight into the settings.
        if (!on) {
            changeSettings(m_model, [](AppSettings& settings) { settings.feedback.notifications = false; });
            return;
        }
        // On only once permission is granted and the setting saved: until then it shows what is stored.
        refresh();
        QPointer<NotificationsPage> self(this);
        // The callback's result is ignored; refresh reads whatever state was stored.
        target->imports().enableFeedbackNotifications([self](bool) {
            if (self)
                self->refresh();
        });
    });
    // The row is kept so refresh can put the permission detail in it.
    m_notificationsRow = addSettingsRow(*notifications, QStringLiteral("Show notifications"), QString(),
                                        {m_notifications});
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("feedbackNotificationButtons"));
    auto* buttonLine = new QHBoxLayout(buttons);
    buttonLine->setContentsMargins(0, 0, 0, 0);
    auto* refreshButton = settingsButton(QStringLiteral("Refresh permission"), false,
                                         QStringLiteral("feedbackRefreshPermission"));
    connect(refreshButton, &QPushButton::clicked, this, [this] { refreshPermission(); });
    buttonLine->addWidget(refreshButton, 0, Qt::AlignVCenter);
    buttonLine->addStretch(1);
    m_testNotice = settingsButton(QStringLiteral("Test notification"), false, QStringLiteral("feedbackTestNotification"));
    connect(m_testNotice, &QPushButton::clicked, this, [this] {
        if (const auto target = m_model.lock())
            target->feedback().sendTestNotice();
    });
    buttonLine->addWidget(m_testNotice, 0, Qt::AlignVCenter);
    notifications->addRow(buttons);
    layout->addWidget(notifications);

    auto* when = new SettingsGroup(qs(NotificationsContent::whenEyebrow), std::nullopt, this);
    when->setObjectName(QStringLiteral("feedbackWhenToNotify"));
    for (const auto& entry : NotificationsContent::noticeSwitches()) {
        const auto field = entry.field;
        // Each switch reads and writes its entry's member of the feedback settings through a
        // member pointer. The object name drops spaces, so a title "A B" gives
        // "feedbackNotice-AB".
        auto bound = bindSwitch(
            m_model, qs(entry.title), QStringLiteral("feedbackNotice-") + qs(entry.title).remove(QLatin1Char(' ')),
            [field](const AppSettings& settings) { return settings.feedback.*field; },
            [field](AppSettings& settings, bool on) { settings.feedback.*field = on; });
        addSettingsRow(*when, qs(entry.title), entry.detail ? qs(entry.detail) : QString(), {bound.control});
        // A copy of the binding is kept so refresh can show each switch.
        m_noticeSwitches.push_back(bound);
    }
    m_reminder = new ReminderStepper;
    // Every value change, including each arrow step, is written to the settings.
    connect(m_reminder, &QSpinBox::valueChanged, this, [this](int minutes) {
        changeSettings(m_model, [minutes](AppSettings& settings) { settings.feedback.reminderMinutes = minutes; });
    });
    addSettingsRow(*when, qs(NotificationsContent::reminderTitle), qs(NotificationsContent::reminderDetail), {m_reminder});
    // A stored value the validation refuses: which, and that the defaults act meanwhile; by the
    // field at fault.
    m_invalidNote = invalidNote(QStringLiteral("feedbackInvalidNote"));
    when->addRow(m_invalidNote);
    layout->addWidget(when);

    auto* sounds = new SettingsGroup(qs(NotificationsContent::soundsEyebrow), qs(NotificationsContent::soundsFooter), this);
    sounds->setObjectName(QStringLiteral("feedbackSounds"));
    for (const FeedbackCue cue : allFeedbackCues) {
        const auto field = NotificationsContent::soundField(cue);
        SoundRow row{cue, bindSwitch(
                              m_model, qs(NotificationsContent::switchName(cue)), QStringLiteral("feedbackSoundOn-") + cueName(cue),
                              [field](const AppSettings& settings) { return settings.feedback.*field; },
                              [field](AppSettings& settings, bool on) { settings.feedback.*field = on; })};
        row.picker = settingsPicker(qs(NotificationsContent::pickerName(cue)), QStringLiteral("feedbackSound-") + cueName(cue));
        row.picker->setFixedWidth(145);
        // activated fires only on user selection, not when showPicker sets the index.
        connect(row.picker, &QComboBox::activated, this, [this, cue](int index) {
            // The cue is recorded before any checks, so import and choice issues are routed to
            // this row.
            m_importCue = cue;
            const auto target = m_model.lock();
            if (!target)
                return;
            // The items are rebuilt from the current choice to map the index back to a value; an
            // index outside them is ignored.
            const auto items = NotificationsContent::soundItems(target->settings().feedback.choice(cue));
            if (index < 0 || static_cast<std::size_t>(index) >= items.size())
                return;
            // A refusal from setFeedbackSound becomes m_importIssue for this row; success clears
            // any earlier issue.
            try {
                target->imports().setFeedbackSound(items[static_cast<std::size_t>(index)].value, cue);
                m_importIssue.reset();
            } catch (const std::exception& error) {
                m_importIssue = error.what();
            }
            refresh();
        });
        row.import = settingsButton(QStringLiteral("Import\u2026"), false, QStringLiteral("feedbackImport-") + cueName(cue));
        row.import->setAccessibleName(qs(NotificationsContent::importName(cue)));
        connect(row.import, &QPushButton::clicked, this, [this, cue] {
            m_importCue = cue;
            importSound(cue);
        });
        auto* preview = settingsButton(QStringLiteral("Preview"), false, QStringLiteral("feedbackPreview-") + cueName(cue));
        preview->setAccessibleName(qs(NotificationsContent::previewName(cue)));
        connect(preview, &QPushButton::clicked, this, [this, cue] {
            // Recording the cue makes refresh show the player's sound issue under this row.
            m_previewCue = cue;
            if (const auto target = m_model.lock())
                target->feedback().preview(target->settings().feedback.choice(cue));
            refresh();
        });
        // The row's controls are, in order: switch, picker, import, preview.
        addSettingsRow(*sounds, cueName(cue), QString(), {row.enabled.control, row.picker, row.import, preview});
        row.invalid = invalidNote(QStringLiteral("feedbackInvalidNote-") + cueName(cue));
        sounds->addRow(row.invalid);
        // The row's problem right under its buttons, not at the page's foot.
        row.issue = SettingsNote::danger(QStringLiteral("feedbackSoundIssue-") + cueName(cue));
        sounds->addRow(row.issue);
        m_sounds.push_back(row);
    }
    layout->addWidget(sounds);

    m_issueNote = SettingsNote::danger(QStringLiteral("feedbackIssue"));
    layout->addWidget(m_issueNote);
    refresh();
}

void NotificationsPage::showEvent(QShowEvent* event) {
    SettingsPageView::showEvent(event);
    refreshPermission();
}

void NotificationsPage::refreshPermission() {
    const auto target = m_model.lock();
    if (!target)
        return;
    QPointer<NotificationsPage> self(this);
    target->feedback().refreshPermission([self] {
        if (self)
            self->refresh();
    });
}

void NotificationsPage::importSound(FeedbackCue cue) {
    // A missing picker or an import still running makes the click do nothing.
    if (!m_picker || m_importing)
        return;
    FilePickerRequest request;
    request.mode = FilePickerRequest::Mode::open;
    request.title = QStringLiteral("Use sound");
    request.nameFilters = {QStringLiteral("WAV audio (*.wav *.wave)")};
    QPointer<NotificationsPage> self(this);
    // The dialog is parented to the page's window. A cancelled pick or a page already destroyed
    // ends the callback at once.
    m_picker->pick(window(), std::move(request), [self, cue](std::optional<std::filesystem::path> chosen) {
        if (!self || !chosen)
            return;
        const auto model = self->m_model.lock();
        if (!model)
            return;
        // m_importing disables every row's import button, through refresh, until the import
        // completes.
        self->m_importing = true;
        self->refresh();
        model->imports().importFeedbackSound(*chosen, cue, {}, [self](std::exception_ptr failure) {
            if (!self)
                return;
            // A null failure means success and clears the issue; otherwise failureText turns the
            // exception into a message, with the given text as its fallback.
            self->m_importIssue =
                failure ? std::optional<std::string>(failureText(failure, "The sound couldn't be imported."))
                        : std::nullopt;
            self->m_importing = false;
            self->refresh();
        });
    });
}

void NotificationsPage::refresh() {
    const auto model = m_model.lock();
    if (!model)
        return;
    const AppSettings& settings = model->settings();
    const FeedbackControlling& feedback = model->feedback();
    const auto invalid = NotificationsContent::refusedValueNote(settings.feedback);
    const auto invalidField = NotificationsContent::refusedValueField(settings.feedback);
    // The refused value's note goes only to the note whose sound matches the field at fault;
    // nullopt stands for the notices group's own note.
    const auto noteBy = [&](std::optional<FeedbackCue> sound) {
        return invalidField && invalidField->sound == sound ? invalid : std::nullopt;
    };
    m_invalidNote->showText(noteBy(std::nullopt));
    m_notificationsRow->setDetail(qs(NotificationsContent::permissionDetail(feedback.permission())));
    // The switch shows the stored value and is disabled while a permission request is in progress.
    showSwitch(m_notifications, settings.feedback.notifications, !feedback.requestingPermission());
    m_testNotice->setEnabled(NotificationsContent::testNoticeEnabled(settings.feedback.notifications, feedback.permission()));
    for (const auto& bound : m_noticeSwitches)
        bound.show(settings);
    showReminder(m_reminder, settings.feedback.reminderMinutes);
    for (const auto& row : m_sounds) {
        row.enabled.show(settings);
        const FeedbackSound& choice = settings.feedback.choice(row.cue);
        const auto items = NotificationsContent::soundItems(choice);
        showPicker(row.picker, pickerTitles(items), pickerIndex(items, choice));
        row.import->setEnabled(!m_importing);
        row.invalid->showText(noteBy(row.cue));
        // A chosen sound whose file is gone, at once; then the import's or the choice's refusal,
        // then the player's problem, for the cue last acted on.
        std::optional<std::string> issue = NotificationsContent::missingSoundNote(
            row.cue, choice, model->imports().feedbackSoundMissing(choice));
        // The import issue shows only under the cue last imported or chosen, joined below any
        // missing-sound note; for example "X" and "Y" become "X\nY".
        if (m_importCue == row.cue && m_importIssue)
            issue = issue ? *issue + "\n" + *m_importIssue : *m_importIssue;
        // The player's issue goes under the row last previewed.
        if (const auto& sound = feedback.soundIssue(); sound && m_previewCue == row.cue)
            issue = issue ? *issue + "\n" + *sound : *sound;
        row.issue->showText(issue);
    }
    // What belongs to no sound row: the notification issue, and a sound issue no row has taken.
    std::optional<std::string> pageIssue = feedback.notificationIssue();
    // The sound issue reaches the page's foot only when no preview has set m_previewCue; after any
    // preview, it stays under that row.
    if (const auto& sound = feedback.soundIssue(); sound && !m_previewCue)
        pageIssue = pageIssue ? *pageIssue + "\n" + *sound : *sound;
    m_issueNote->showText(pageIssue);
}

} // namespace oculant
