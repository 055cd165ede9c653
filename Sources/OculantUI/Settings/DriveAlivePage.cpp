/*
 * Builds the Drive Alive settings page: a fixed group with the enable switch, the write-interval
 * stepper and the default-rule picker, a validation note, a paused note, and a VOLUMES group
 * rebuilt whenever the set of volume rows changes. Volumes come from a DriveAliveVolumeList that
 * runs discovery as background work and calls refresh when its state changes. Each control writes
 * through change, which edits a copy of the whole AppSettings, hands it to the model's setter and
 * refreshes. refresh derives a DriveAliveContent from the model and the volume list, rebuilds the
 * VOLUMES group only when its Shape differs from the last one, then runs the stored update
 * closures so the existing widgets show the new values.
 */
#include "OculantUI/Settings/DriveAlivePage.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantServices/DriveAlive/NativeDriveAlive.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/FocusedWheel.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsGroup.h"
#include "OculantUI/Settings/SettingsNote.h"
#include "OculantUI/Settings/SettingsRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace oculant {

namespace {

// The threads every Drive Alive page shares: a page that goes never waits for a discovery.
BackgroundWork sharedThreads() {
    // A static local is initialised once, on the first call, so every page not given its own
    // background work reuses the same threads; each call returns a copy.
    static const BackgroundWork threads = backgroundThreads();
    return threads;
}

// Runs `work` on the application's thread on a later turn of its event loop.
void postToApplication(std::function<void()> work) {
    // The queued connection runs the work on the application's thread even when called from a
    // worker; with no QCoreApplication the work is not run at all.
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

// The titles follow allDriveAliveModes order, so a picker index maps back to the mode at the same
// index, as the activated handler and modeIndex both assume.
std::vector<std::string> modeTitles() {
    std::vector<std::string> titles;
    for (const auto mode : allDriveAliveModes)
        titles.push_back(DriveAliveContent::modeTitle(mode));
    return titles;
}

constexpr int lowestInterval = static_cast<int>(DriveAliveSettings::minimumIntervalSeconds);
constexpr int highestInterval = static_cast<int>(DriveAliveSettings::maximumIntervalSeconds);

// The write interval's field: its arrows step into 30 seconds to 1 hour, also from a stored
// interval out of range.
class IntervalStepper final : public QSpinBox {
public:
    void stepBy(int steps) override {
        // Computed in 64 bits so that many steps times the 30-second step cannot overflow int
        // before the clamp; a stored 5000 stepped down once gives 4970, which clamps to the
        // highest interval.
        const std::int64_t stepped = std::int64_t{value()} + std::int64_t{steps} * singleStep();
        setValue(static_cast<int>(std::clamp<std::int64_t>(stepped, lowestInterval, highestInterval)));
    }

protected:
    StepEnabled stepEnabled() const override {
        // The arrows follow the fixed bounds, not the widened range, so a value at or beyond a
        // bound cannot step further out; a stored 5000 allows stepping down only.
        StepEnabled enabled = StepNone;
        if (value() < highestInterval)
            enabled |= StepUpEnabled;
        if (value() > lowestInterval)
            enabled |= StepDownEnabled;
        return enabled;
    }
};

// Shows the stored interval as it is: the field's range widens to hold one out of range.
void showInterval(QSpinBox* control, std::int64_t seconds) {
    // The 64-bit value is clamped to int's range first, so the narrowing cast is defined for any
    // stored value.
    const int shown = static_cast<int>(
        std::clamp<std::int64_t>(seconds, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    showQuietly(control, [shown](QSpinBox* quiet) {
        // The range always holds the fixed bounds and is stretched to hold the shown value, so
        // setValue cannot clamp it; a stored 10 seconds gives a range from 10 to the highest
        // interval.
        quiet->setRange(std::min(shown, lowestInterval), std::max(shown, highestInterval));
        quiet->setValue(shown);
    });
}

std::size_t modeIndex(DriveAliveMode mode) {
    for (std::size_t index = 0; index < allDriveAliveModes.size(); ++index)
        if (allDriveAliveModes[index] == mode)
            return index;
    // A mode not in the list falls back to index 0, the first mode.
    return 0;
}

} // namespace

DriveAlivePage::DriveAlivePage(std::weak_ptr<AppModel> model, DriveAliveVolumeList::Discovery discovery,
                                               BackgroundWork background, QWidget* parent)
    : SettingsPageView(parent), m_model(std::move(model)) {
    setObjectName(QStringLiteral("driveAlivePage"));
    // With no discovery given, the page reads the mounted volumes itself, capturing the model's
    // user once here; if the model is already gone, the sources keep their default user.
    if (!discovery) {
        NativeDriveAlive::Sources sources;
        if (const auto held = m_model.lock())
            sources.user = held->user();
        discovery = [sources = std::move(sources)] { return NativeDriveAlive::mounted(sources); };
    }
    // The list gets postToApplication for its callbacks, the shared threads unless background work
    // was passed in, and refresh as the callback that redraws the page.
    m_volumes = std::make_unique<DriveAliveVolumeList>(std::move(discovery), postToApplication,
                                                       background ? std::move(background) : sharedThreads(),
                                                       [this] { refresh(); });
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(18);
    m_layout->addWidget(driveAliveGroup());
    m_validation = new SettingsNote(QString(), DesignPalette::danger(), this);
    m_validation->setObjectName(QStringLiteral("driveAliveValidation"));
    m_layout->addWidget(m_validation);
    m_paused = new SettingsNote(QString::fromUtf8(DriveAliveContent::pausedNote), DesignPalette::ink2(), this);
    m_paused->setObjectName(QStringLiteral("driveAlivePaused"));
    m_layout->addWidget(m_paused);
    // m_shape starts unset, so this first refresh always builds the VOLUMES group, and it lands in
    // the layout below the two notes.
    refresh();
}

DriveAlivePage::~DriveAlivePage() = default;

void DriveAlivePage::showEvent(QShowEvent* event) {
    SettingsPageView::showEvent(event);
    // Each time the page comes into view the volumes are read again.
    m_volumes->refresh();
}

QWidget* DriveAlivePage::driveAliveGroup() {
    auto* group = new SettingsGroup(QString::fromUtf8(DriveAliveContent::eyebrow), QString::fromUtf8(DriveAliveContent::footer));
    group->setObjectName(QStringLiteral("driveAliveGroup"));

    auto* enable = new SettingsRow(QString::fromUtf8(DriveAliveContent::enableTitle),
                                   QString::fromUtf8(DriveAliveContent::enableDetail));
    m_enabled = settingsSwitch(QString::fromUtf8(DriveAliveContent::enableTitle), QStringLiteral("driveAliveEnabled"));
    m_enabled->setAccessibleDescription(QString::fromUtf8(DriveAliveContent::enableDetail));
    // clicked fires only for the user's clicks, not when showSwitch sets the state, so redrawing
    // does not store anything.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) { change([on](auto& settings) { settings.enabled = on; }); });
    enable->addControl(m_enabled);
    group->addRow(enable);

    auto* interval = new SettingsRow(QString::fromUtf8(DriveAliveContent::intervalTitle));
    m_interval = new IntervalStepper;
    m_interval->setObjectName(QStringLiteral("driveAliveInterval"));
    // The stepper takes wheel steps only while its field is being typed in; that call also gives
    // it strong focus.
    takeWheelOnlyWhileEditing(m_interval);
    m_interval->setAccessibleName(QString::fromUtf8(DriveAliveContent::intervalTitle));
    m_interval->setRange(lowestInterval, highestInterval);
    m_interval->setSingleStep(30);
    m_interval->setSuffix(QStringLiteral(" seconds"));
    // A typed value is stored once, when it is complete.
    m_interval->setKeyboardTracking(false);
    m_interval->setFixedWidth(170);
    // The page's own face: the field's width is fixed, and the body face's digits are all of one
    // width, so the number does not move as it changes; "seconds" is a word, not code.
    m_interval->setFont(SettingsTheme::sans(13, DesignFont::Weight::regular));
    // Each arrow step stores a new interval at once through change; clamping in stepBy keeps those
    // steps inside the fixed bounds.
    connect(m_interval, &QSpinBox::valueChanged, this,
            [this](int seconds) { change([seconds](auto& settings) { settings.intervalSeconds = seconds; }); });
    interval->addControl(m_interval);
    group->addRow(interval);

    auto* rule = new SettingsRow(QString::fromUtf8(DriveAliveContent::defaultTitle),
                                 QString::fromUtf8(DriveAliveContent::defaultDetail));
    m_default = settingsPicker(QString::fromUtf8(DriveAliveContent::defaultPickerLabel), QStringLiteral("driveAliveDefault"));
    m_default->setMaximumWidth(260);
    // In this order: true, then false.
    connect(m_default, &QComboBox::activated, this,
            [this](int index) { change([index](auto& settings) { settings.onlyWhileAwake = index == 0; }); });
    rule->addControl(m_default);
    group->addRow(rule);
    return group;
}

void DriveAlivePage::change(const std::function<void(DriveAliveSettings&)>& edit) {
    if (auto model = m_model.lock()) {
        // The whole record is copied, only its driveAlive part is edited and the full record goes
        // to the setter, so the other settings are written back unchanged.
        AppSettings settings = model->settings();
        edit(settings.driveAlive);
        model->settingsChanges().setSettings(settings);
    }
    // The controls show what was stored: a refused change springs back.
    refresh();
}

void DriveAlivePage::refresh() {
    auto model = m_model.lock();
    if (!model)
        return;
    // The facts come from the model, then the volume fields are overwritten from the page's own
    // list, which the model does not hold.
    auto facts = DriveAliveContent::facts(*model);
    facts.mounted = m_volumes->mounted();
    facts.issue = m_volumes->issue();
    facts.refreshing = m_volumes->refreshing();
    const DriveAliveContent content = DriveAliveContent::make(facts);

    showSwitch(m_enabled, facts.settings.enabled);
    showInterval(m_interval, facts.settings.intervalSeconds);
    // Index 0 is the while-awake rule and 1 is always, matching the activated handler's index == 0
    // test.
    showPicker(m_default, {DriveAliveContent::whileAwakeTitle, DriveAliveContent::alwaysTitle},
               facts.settings.onlyWhileAwake ? 0 : 1);
    // The validation names the stored value it refuses where it can.
    const auto validation = content.invalidNote ? content.invalidNote : content.validation;
    // With no validation the note is emptied and hidden.
    m_validation->setText(qs(validation.value_or("")));
    m_validation->setVisible(validation.has_value());
    m_paused->setVisible(content.showsPausedNote);

    const Shape shape = shapeOf(content);
    // Rebuilding only on a shape change keeps the existing row widgets across refreshes that
    // change only text, selection details or enabled states.
    if (m_shape != shape) {
        m_shape = shape;
        rebuildVolumes(content);
    }
    // The closures index content.listed and notMounted by position; that holds because the current
    // shape, which fixes those counts, is the one they were built for.
    for (const auto& update : m_updates)
        update(content);
}

DriveAlivePage::Shape DriveAlivePage::shapeOf(const DriveAliveContent& content) {
    Shape shape;
    shape.issue = content.issue.has_value();
    shape.note = content.volumesNote.has_value();
    // A selected row carries a mode picker, so toggling a selection changes the shape just as a
    // volume appearing or going does.
    for (const auto& row : content.listed)
        shape.listed.emplace_back(row.volume.id, row.selected);
    for (const auto& row : content.notMounted)
        shape.notMounted.push_back(row.volume.id);
    return shape;
}

void DriveAlivePage::rebuildVolumes(const DriveAliveContent& content) {
    // The old closures point at widgets about to be discarded, so they are dropped before new ones
    // are added.
    m_updates.clear();
    auto* group = new SettingsGroup(QString::fromUtf8(DriveAliveContent::volumesEyebrow),
                                    QString::fromUtf8(DriveAliveContent::volumesFooter));
    group->setObjectName(QStringLiteral("driveAliveVolumes"));

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("driveAliveVolumesHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(new SettingsText(QString::fromUtf8(DriveAliveContent::chooseVolumes),
                                             SettingsTheme::sans(13, DesignFont::Weight::semibold), DesignPalette::ink(),
                                             header));
    headerLayout->addStretch(1);
    m_refresh = settingsButton(QString::fromUtf8(DriveAliveContent::refreshTitle), false,
                               QStringLiteral("driveAliveRefresh"), header);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_volumes->refresh(); });
    headerLayout->addWidget(m_refresh);
    header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    group->addRow(header);
    // The Refresh button is greyed while a discovery runs.
    m_updates.push_back([this](const DriveAliveContent&) { m_refresh->setEnabled(!m_volumes->refreshing()); });

    // The issue and note rows exist only when the content has them and are created empty; their
    // text comes from the update closures.
    if (content.issue) {
        auto* issue = new SettingsNote(QString(), DesignPalette::danger());
        issue->setObjectName(QStringLiteral("driveAliveIssue"));
        group->addRow(issue);
        m_updates.push_back([issue](const DriveAliveContent& shown) { issue->setText(qs(shown.issue.value_or(""))); });
    }
    if (content.volumesNote) {
        auto* note = new SettingsNote(QString(), DesignPalette::ink2());
        note->setObjectName(QStringLiteral("driveAliveVolumesNote"));
        group->addRow(note);
        m_updates.push_back([note](const DriveAliveContent& shown) { note->setText(qs(shown.volumesNote.value_or(""))); });
    }
    // Each row gets its position within its own list, which its closure uses to find its entry in
    // later content.
    for (std::size_t index = 0; index < content.listed.size(); ++index)
        addVolumeRow(*group, content.listed[index], true, index);
    for (std::size_t index = 0; index < content.notMounted.size(); ++index)
        addVolumeRow(*group, content.notMounted[index], false, index);

    if (m_volumesGroup) {
        // The new group takes the old one's place in the layout, so it stays below the notes; the
        // old widget itself is handed to discardWidget.
        delete m_layout->replaceWidget(m_volumesGroup, group); // the old item is ours to delete
        discardWidget(m_volumesGroup);
    } else {
        m_layout->addWidget(group);
    }
    m_volumesGroup = group;
}

void DriveAlivePage::addVolumeRow(SettingsGroup& group, const DriveAliveContent::VolumeRow& shownRow, bool listed,
                                          std::size_t index) {
    // The volume is copied so the use switch's closure keeps its own copy after this content is
    // gone.
    const DriveAliveVolume volume = shownRow.volume;
    auto* row = new SettingsRow(qs(volume.name), qs(shownRow.detail));
    row->setObjectName(listed ? QStringLiteral("driveAliveVolume") : QStringLiteral("driveAliveNotMounted"));
    row->setProperty("volumeID", qs(volume.id));
    QComboBox* mode = nullptr;
    if (shownRow.selected) {
        mode = settingsPicker(QString::fromUtf8(DriveAliveContent::modePickerPrefix) + qs(volume.name),
                          QStringLiteral("driveAliveMode"));
        // The handler captures the volume id, not the row position; an index outside the mode list
        // is ignored, and when withMode returns nothing the settings stay as they were and refresh
        // springs the picker back.
        connect(mode, &QComboBox::activated, this, [this, id = volume.id](int chosen) {
            if (chosen < 0 || static_cast<std::size_t>(chosen) >= allDriveAliveModes.size())
                return;
            const auto picked = allDriveAliveModes[static_cast<std::size_t>(chosen)];
            change([&](DriveAliveSettings& settings) {
                if (auto updated = DriveAliveContent::withMode(settings, id, picked))
                    settings = std::move(*updated);
            });
        });
        row->addControl(mode);
    }
    auto* use = settingsSwitch(QString::fromUtf8(DriveAliveContent::useSwitchPrefix) + qs(volume.name),
                               QStringLiteral("driveAliveUse"));
    // The whole volume, not only its id, goes to DriveAliveContent::selecting, which returns the
    // settings to store.
    connect(use, &QCheckBox::clicked, this, [this, volume](bool on) {
        change([&](DriveAliveSettings& settings) { settings = DriveAliveContent::selecting(settings, volume, on); });
    });
    row->addControl(use);
    // The closure holds raw widget pointers; rebuildVolumes clears m_updates before this group is
    // discarded, so it never runs past the widgets. mode is null for a row that is not selected.
    m_updates.push_back([row, mode, use, listed, index](const DriveAliveContent& shown) {
        const auto& current = listed ? shown.listed[index] : shown.notMounted[index];
        row->setTitle(qs(current.volume.name));
        row->setDetail(qs(current.detail));
        if (mode)
            showPicker(mode, modeTitles(), modeIndex(current.mode));
        showSwitch(use, current.selected, current.switchEnabled);
    });
    group.addRow(row);
}

} // namespace oculant
