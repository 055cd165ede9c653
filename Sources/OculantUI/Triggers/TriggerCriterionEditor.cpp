/*
 * Edits one trigger condition: a kind picker on top and, below it, a block of controls for the
 * stored kind, read through `m_read` and written through `m_write`. rebuild() replaces the block,
 * and each block pushes closures into m_updates that copy the stored condition into its controls.
 * refresh() runs those closures, or rebuilds first when the stored kind differs from the shown
 * one. Control signals go through write(), which stores and refreshes at once, so the controls
 * follow what was stored. Device pickers keep their lists in members, read when the block is built
 * and again only from their refresh buttons.
 */
#include "OculantUI/Triggers/TriggerCriterionEditor.h"

#include "OculantModel/Triggers/CriterionEditorContent.h"
#include "OculantModel/Triggers/ScheduleGridSelection.h"
#include "OculantServices/Triggers/TriggerKind.h"
#include "OculantModel/Triggers/WeekdaySymbols.h"
#include "OculantUI/Settings/FocusedWheel.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Triggers/ApplicationChoosing.h"
#include "OculantUI/Triggers/BluetoothConditionEditor.h"
#include "OculantUI/Triggers/EditorText.h"
#include "OculantUI/Triggers/WiFiConditionEditor.h"
#include "OculantUI/Triggers/WeeklyScheduleGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace oculant {

namespace {

namespace E = CriterionEditorContent;
using C = TriggerCriterion;

// Minutes since midnight to a clock time: 570 gives 9:30 and 1020 gives 17:00.
QTime clockTime(std::int64_t minute) {
    return QTime(static_cast<int>(minute / 60), static_cast<int>(minute % 60));
}

QWidget* column(QWidget* parent, const QString& name) {
    auto* made = new QWidget(parent);
    made->setObjectName(name);
    auto* layout = new QVBoxLayout(made);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    return made;
}

// Only meant for a widget made by column(), whose layout is a QVBoxLayout; the cast is not
// checked.
QVBoxLayout* columnLayout(QWidget* block) {
    return static_cast<QVBoxLayout*>(block->layout());
}

QLabel* help(std::string_view value, QWidget* parent) {
    return secondaryNote(value, 11, parent);
}

void addLabelled(QVBoxLayout* layout, std::string_view title, QWidget* control) {
    auto* form = new QFormLayout();
    form->addRow(editorText(title), control);
    layout->addLayout(form);
}

// Fills a device picker: the selection row (when the stored value is not listed), then one row
// per entry, titled by `title`; the row of the first entry that `stored` accepts is current.
template <typename Entry, typename Stored, typename Title>
void fillPicker(QComboBox* box, const std::optional<std::string>& selectionRow, const std::vector<Entry>& entries,
                Stored stored, Title title) {
    showQuietly(box, [&](QComboBox* quiet) {
        quiet->clear();
        // current stays -1 until a row is chosen; with a selection row it starts at 0, so no entry
        // can take it, because the test below needs current < 0.
        int current = -1;
        if (selectionRow) {
            quiet->addItem(QString::fromStdString(*selectionRow));
            current = 0;
        }
        for (const auto& entry : entries) {
            // count() before addItem is the index this entry's row gets: with a selection row, the
            // first entry is row 1.
            if (current < 0 && stored(entry))
                current = quiet->count();
            quiet->addItem(QString::fromStdString(title(entry)));
        }
        // With no selection row and no match, row 0 (the first entry) is shown; on an empty box
        // QComboBox keeps no current row.
        quiet->setCurrentIndex(std::max(current, 0));
    });
}

// The entry a device picker's row stands for; nothing for the selection row.
template <typename Entry>
const Entry* pickedEntry(int index, bool hasSelectionRow, const std::vector<Entry>& entries) {
    // Undoes fillPicker's offset: with a selection row, row 2 stands for entries[1] and row 0
    // gives position -1, so nothing.
    const int position = index - (hasSelectionRow ? 1 : 0);
    if (position < 0 || static_cast<std::size_t>(position) >= entries.size())
        return nullptr;
    return &entries[static_cast<std::size_t>(position)];
}

// Kilobytes per second in the locale's integer format, without grouping.
QLocale integerLocale() {
    // Starts from the default locale at each call, so a changed default applies to the next format
    // or parse.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

// Delegates with default-constructed services; the blocks here test a service before calling it,
// so a missing one leaves its list empty or its button inert.
TriggerCriterionEditor::TriggerCriterionEditor(Read read, Write write, QWidget* parent)
    : TriggerCriterionEditor(std::move(read), std::move(write), TriggerEditorServices{}, parent) {}

// m_read is already called in the initialiser list, so it must work while the editor is being
// built.
TriggerCriterionEditor::TriggerCriterionEditor(Read read, Write write, TriggerEditorServices services, QWidget* parent)
    : QWidget(parent), m_read(std::move(read)), m_write(std::move(write)), m_shownKind(m_read().kind()),
      m_services(std::move(services)) {
    setObjectName(QStringLiteral("triggerCriterionEditor"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);

    m_kind = new QComboBox(this);
    m_kind->setObjectName(QStringLiteral("criterionKind"));
    takeWheelOnlyWhileEditing(m_kind);
    m_kind->setAccessibleName(editorText(E::condition));
    // Rows follow allTriggerKinds() order; the activated handler maps an index back through the
    // same list, and refresh() selects through menuPosition().
    for (const auto kind : allTriggerKinds())
        m_kind->addItem(editorText(title(kind)));
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        const auto kind = allTriggerKinds().at(static_cast<std::size_t>(index));
        // Picking the kind already stored keeps its settings instead of resetting them to the
        // kind's initial value.
        if (m_read().kind() == kind)
            return;
        m_write(initial(kind));
        // refresh() sees the changed kind and rebuilds the block.
        refresh();
    });
    m_layout->addWidget(m_kind);
    rebuild();
}

void TriggerCriterionEditor::rebuild() {
    // The old block is deleted later, not now, so a signal handler still running inside it does
    // not reach freed widgets.
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    }
    // The old block's pointers and closures are cleared before the new block is built, because the
    // builders fill them again and refresh() must not reach the old widgets.
    m_grid = nullptr;
    m_weekdays.clear();
    m_from = m_until = nullptr;
    m_updates.clear();

    const TriggerCriterion condition = m_read();
    m_shownKind = condition.kind();
    // A schedule gets its own editor with grid, weekday toggles and times; every other kind goes
    // through block().
    if (const auto* schedule = condition.as<TriggerCriterion::Schedule>())
        m_content = scheduleEditor(schedule->schedule);
    else
        m_content = block(condition);
    // The new block goes at the end of the layout, below the kind picker.
    m_layout->addWidget(m_content);
    refresh();
}

void TriggerCriterionEditor::refresh() {
    const TriggerCriterion condition = m_read();
    // A kind changed by any path replaces the whole block; rebuild() ends in refresh() again,
    // which then finds the kinds equal.
    if (condition.kind() != m_shownKind)
        return rebuild();
    showIndex(m_kind, static_cast<int>(menuPosition(condition.kind())));
    for (const auto& update : m_updates)
        update(condition);
    const auto* schedule = condition.as<TriggerCriterion::Schedule>();
    // The schedule controls are set here directly rather than through m_updates; m_grid,
    // m_weekdays and the time edits are only set while the shown kind is a schedule.
    if (!schedule)
        return;
    m_grid->refresh();
    const auto names = WeekdaySymbols::shortNames(m_services.locale);
    // Toggle i is weekday i + 1, matching the 1 to 7 numbering the toggles were built with; names
    // is indexed once per toggle.
    for (std::size_t i = 0; i < m_weekdays.size(); ++i) {
        m_weekdays[i]->setText(QString::fromStdString(names[i]));
        showSwitch(m_weekdays[i], schedule->schedule.weekdays.contains(static_cast<std::int64_t>(i + 1)));
    }
    // Both time edits take their stored minutes through clockTime, so an end minute of 1020 shows
    // as 17:00.
    for (auto [edit, minute] : {std::pair{m_from, schedule->schedule.startMinute},
                                std::pair{m_until, schedule->schedule.endMinute}})
        showQuietly(edit, [minute](QTimeEdit* quiet) { quiet->setTime(clockTime(minute)); });
}

// The write path for most block controls: store the condition, then redraw every control from what
// was stored.
void TriggerCriterionEditor::write(const TriggerCriterion& condition) {
    m_write(condition);
    refresh();
}

QWidget* TriggerCriterionEditor::block(const TriggerCriterion& condition) {
    // The blocks with more to them are built by their own functions.
    switch (condition.kind()) {
    case C::Kind::application:
        return applicationBlock(this);
    case C::Kind::processInstance:
        return processInstanceBlock(this);
    case C::Kind::battery:
    case C::Kind::displays:
        return rangeBlock(condition, this);
    case C::Kind::volume:
        return volumeBlock(this);
    case C::Kind::audioOutput:
        return audioBlock(this);
    case C::Kind::usb:
        return usbBlock(this);
    case C::Kind::cpu:
    case C::Kind::networkThroughput:
    case C::Kind::diskThroughput:
    case C::Kind::idle:
        return comparisonBlock(condition, this);
    default:
        break;
    }
    // Only for the simpler kinds; a kind neither switch covers gets an empty block.
    auto* content = column(this, QStringLiteral("criterionBlock"));
    auto* layout = columnLayout(content);
    switch (condition.kind()) {
    case C::Kind::process: {
        auto* name = sheetField(editorText(E::processName), QStringLiteral("criterionProcessName"), content);
        connect(name, &QLineEdit::textEdited, this,
                [this](const QString& typed) { write(C::Process{typed.toStdString()}); });
        m_updates.push_back([name](const C& shown) {
            if (const auto* value = shown.as<C::Process>())
                showText(name, QString::fromStdString(value->name));
        });
        layout->addWidget(name);
        layout->addWidget(help(E::processHelp, content));
        break;
    }
    case C::Kind::power: {
        auto* source = sheetPicker(editorText(E::source), QStringLiteral("powerSource"),
                                   {editorText(E::powerAdapter), editorText(E::battery)}, content);
        // Row 1 is the battery, so index 1 means onBattery; the update maps back the same way.
        connect(source, &QComboBox::activated, this, [this](int index) { write(C::Power{index == 1}); });
        m_updates.push_back([source](const C& shown) {
            if (const auto* value = shown.as<C::Power>())
                showIndex(source, value->onBattery ? 1 : 0);
        });
        addLabelled(layout, E::source, source);
        break;
    }
    case C::Kind::mirrored: {
        auto* mirrored = labelledSwitch(editorText(E::mirrored), QStringLiteral("displaysMirrored"), content);
        connect(mirrored, &QCheckBox::toggled, this, [this](bool on) { write(C::Mirrored{on}); });
        m_updates.push_back([mirrored](const C& shown) {
            if (const auto* value = shown.as<C::Mirrored>())
                showSwitch(mirrored, value->mirrored);
        });
        layout->addWidget(mirrored);
        break;
    }
    case C::Kind::network:
    case C::Kind::gateway:
    case C::Kind::dns: {
        auto* address = sheetField(editorText(E::addressField), QStringLiteral("criterionAddress"), content);
        // The kind is read again at each edit, so one field serves network, gateway and DNS
        // conditions.
        connect(address, &QLineEdit::textEdited, this, [this](const QString& typed) {
            write(E::address(m_read().kind(), typed.toStdString()));
        });
        m_updates.push_back([address](const C& shown) {
            // Only the alternative that matches the stored kind gives a non-null pointer, so the
            // field shows that single address.
            for (const std::string* value : {shown.as<C::Network>() ? &shown.as<C::Network>()->address : nullptr,
                                             shown.as<C::Gateway>() ? &shown.as<C::Gateway>()->address : nullptr,
                                             shown.as<C::DNS>() ? &shown.as<C::DNS>()->address : nullptr})
                if (value)
                    showText(address, QString::fromStdString(*value));
        });
        layout->addWidget(address);
        layout->addWidget(help(E::addressHelp, content));
        break;
    }
    case C::Kind::wifi: {
        auto* wifi = new WiFiConditionEditor(
            [this] {
                const auto shown = m_read();
                const auto* value = shown.as<C::WiFi>();
                return value ? value->ssid : std::vector<std::uint8_t>{};
            },
            [this](const std::vector<std::uint8_t>& ssid) { m_write(C::WiFi{ssid}); }, m_services.wifi,
            m_services.wifiNames, m_services.urlOpener, content);
        // The Wi-Fi editor reads the stored value itself; the update only tells it to redraw.
        m_updates.push_back([wifi](const C&) { wifi->refresh(); });
        layout->addWidget(wifi);
        break;
    }
    // A device choice is stored through m_write, not write(): the Bluetooth editor runs its own
    // refresh() after a choice, and the outer controls are not redrawn.
    case C::Kind::bluetooth: {
        auto* bluetooth = new BluetoothConditionEditor(
            [this] {
                const auto shown = m_read();
                const auto* value = shown.as<C::Bluetooth>();
                // An empty Bluetooth value stands in when the stored condition has another kind.
                return value ? *value : C::Bluetooth{};
            },
            [this](const NativeBluetoothDevice& device) { m_write(C::Bluetooth{device.id, device.name}); },
            m_services.bluetooth, m_services.bluetoothDevices, m_services.urlOpener, content);
        m_updates.push_back([bluetooth](const C&) { bluetooth->refresh(); });
        layout->addWidget(bluetooth);
        break;
    }
    default:
        break;
    }
    return content;
}

QWidget* TriggerCriterionEditor::applicationBlock(QWidget* parent) {
    auto* content = column(parent, QStringLiteral("criterionBlock"));
    auto* layout = columnLayout(content);
    auto* row = new QHBoxLayout();
    auto* bundle = sheetField(editorText(E::bundleIdentifier), QStringLiteral("criterionBundleID"), content);
    auto* frontmost =
        labelledSwitch(editorText(E::onlyWhileFrontmost), QStringLiteral("criterionFrontmostOnly"), content);
    // Each control writes both fields, taking the other one from the live widget rather than from
    // the stored condition.
    connect(bundle, &QLineEdit::textEdited, this, [this, frontmost](const QString& typed) {
        write(C::Application{typed.toStdString(), frontmost->isChecked()});
    });
    row->addWidget(bundle, 1);
    auto* choose = sheetButton(editorText(E::chooseApp), QStringLiteral("chooseApplication"), content);
    // The frontmost setting is captured when the chooser opens, not when it answers.
    connect(choose, &QPushButton::clicked, this, [this, frontmost] { chooseApplication(frontmost->isChecked()); });
    row->addWidget(choose);
    layout->addLayout(row);
    connect(frontmost, &QCheckBox::toggled, this, [this, bundle](bool on) {
        write(C::Application{bundle->text().toStdString(), on});
    });
    layout->addWidget(frontmost);
    m_updates.push_back([bundle, frontmost](const C& shown) {
        if (const auto* value = shown.as<C::Application>()) {
            showText(bundle, QString::fromStdString(value->bundleID));
            showSwitch(frontmost, value->frontmostOnly);
        }
    });
    return content;
}

void TriggerCriterionEditor::chooseApplication(bool frontmostOnly) {
    // Without a chooser service the button does nothing.
    if (!m_services.applications)
        return;
    QPointer<TriggerCriterionEditor> self(this);
    m_services.applications->choose(this, [self, frontmostOnly](std::optional<std::string> bundleID) {
        // A cancelled choice, or an editor that went meanwhile, leaves the condition alone.
        if (!self || !bundleID || bundleID->empty() || !self->m_read().as<C::Application>())
            return;
        // An empty answer, or a condition that has meanwhile become another kind, is also dropped,
        // so a late answer never turns a different condition into an application one.
        self->write(C::Application{*bundleID, frontmostOnly});
    });
}

QWidget* TriggerCriterionEditor::processInstanceBlock(QWidget* parent) {
    auto* content = column(parent, QStringLiteral("criterionBlock"));
    auto* layout = columnLayout(content);
    auto* processes = new QComboBox(content);
    processes->setObjectName(QStringLiteral("processPicker"));
    takeWheelOnlyWhileEditing(processes);
    processes->setAccessibleName(editorText(E::process));
    addLabelled(layout, E::process, processes);
    connect(processes, &QComboBox::activated, this, [this](int index) {
        const auto shown = m_read();
        const auto* value = shown.as<C::ProcessInstance>();
        if (!value)
            return;
        // The selection row is worked out again from the stored identity and the current list, as
        // fillPicker did, so the row index maps to the same entry.
        if (const auto* entry = pickedEntry(index, E::processSelectionRow(value->identity, m_processes).has_value(),
                                            m_processes))
            write(C::ProcessInstance{entry->identity});
    });
    // The update captures this for m_processes, which the refresh button can replace between
    // fills.
    m_updates.push_back([this, processes](const C& shown) {
        if (const auto* value = shown.as<C::ProcessInstance>())
            fillPicker(
                processes, E::processSelectionRow(value->identity, m_processes), m_processes,
                [value](const NativeProcess& entry) { return entry.identity == value->identity; }, E::processRow);
    });
    // The reread list is shown through refresh(), which refills the picker through the update
    // above.
    const auto reload = [this] {
        m_processes = m_services.processes ? m_services.processes() : std::vector<NativeProcess>{};
        refresh();
    };
    auto* refreshButton = sheetButton(editorText(E::refreshProcesses), QStringLiteral("refreshProcesses"), content);
    connect(refreshButton, &QPushButton::clicked, this, reload);
    layout->addWidget(refreshButton, 0, Qt::AlignLeft);
    layout->addWidget(help(E::processInstanceHelp, content));
    // The list is read as the block comes on screen.
    m_processes = m_services.processes ? m_services.processes() : std::vector<NativeProcess>{};
    // The first fill happens when rebuild() calls refresh() after this block is added.
    return content;
}

QWidget* TriggerCriterionEditor::volumeBlock(QWidget* parent) {
    auto* content = column(parent, QStringLiteral("criterionBlock"));
    auto* layout = columnLayout(content);
    auto* path = sheetField(editorText(E::mountPath), QStringLiteral("criterionMountPath"), content);
    connect(path, &QLineEdit::textEdited, this, [this](const QString& typed) { write(C::Volume{typed.toStdString()}); });
    m_updates.push_back([path](const C& shown) {
        if (const auto* value = shown.as<C::Volume>())
            showText(path, QString::fromStdString(value->path));
    });
    layout->addWidget(path);
    auto* choose = sheetButton(editorText(E::chooseVolume), QStringLiteral("chooseVolume"), content);
    auto* menu = new QMenu(choose);
    menu->setObjectName(QStringLiteral("volumeMenu"));
    // Built afresh each time it opens: the volumes are read then.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Clearing removes the actions of the last opening together with their triggered
        // connections.
        menu->clear();
        // A missing service passes nullopt and E::volumeMenu decides the paths; an empty result
        // gives one disabled row.
        const auto paths = E::volumeMenu(m_services.mountedVolumes ? m_services.mountedVolumes() : std::nullopt);
        if (paths.empty()) {
            menu->addAction(editorText(E::noVolumes))->setEnabled(false);
            return;
        }
        for (const auto& mounted : paths) {
            // Ampersands are doubled so a path such as "A&B" shows literally instead of making B a
            // mnemonic.
            auto* item = menu->addAction(QString::fromStdString(mounted).replace(QLatin1Char('&'), QStringLiteral("&&")));
            connect(item, &QAction::triggered, this, [this, mounted] { write(C::Volume{mounted}); });
        }
    });
    // The menu opens below the button, at its bottom-left corner.
    connect(choose, &QPushButton::clicked, this, [choose, menu] { menu->popup(choose->mapToGlobal(QPoint(0, choose->height()))); });
    layout->addWidget(choose, 0, Qt::AlignLeft);
    layout->addWidget(help(E::volumeHelp, content));
    return content;
}

QWidget* TriggerCriterionEditor::audioBlock(QWidget* parent) {
    auto* content = column(parent, QStringLiteral("criterionBlock"));
    auto* layout = columnLayout(content);
    auto* outputs = new QComboBox(content);
    outputs->setObjectName(QStringLiteral("audioPicker"));
    takeWheelOnlyWhileEditing(outputs);
    outputs->setAccessibleName(editorText(E::soundOutput));
    addLabelled(layout, E::soundOutput, outputs);
    connect(outputs, &QComboBox::activated, this, [this](int index) {
        const auto shown = m_read();
        const auto* value = shown.as<C::AudioOutput>();
        if (!value)
            return;
        // Same mapping as the process picker: the selection-row test must match the one the update
        // used when it filled the box.
        if (const auto* entry = pickedEntry(index, E::audioSelectionRow(*value, m_audioOutputs).has_value(),
                                            m_audioOutputs))
            write(C::AudioOutput{entry->uid, entry->name});
    });
    m_updates.push_back([this, outputs](const C& shown) {
        if (const auto* value = shown.as<C::AudioOutput>())
            fillPicker(
                outputs, E::audioSelectionRow(*value, m_audioOutputs), m_audioOutputs,
                [value](const NativeAudioOutput& entry) { return entry.uid == value->uid; },
                [](const NativeAudioOutput& entry) { return entry.name; });
    });
    // A service that answers nullopt, or no service, leaves the list empty; the call at the end of
    // this builder fills it once, and the button reads it again.
    const auto read = [this] {
        m_audioOutputs = m_services.audioOutputs ? m_services.audioOutputs().value_or(std::vector<NativeAudioOutput>{})
                                                 : std::vector<NativeAudioOutput>{};
    };
    auto* refreshButton = sheetButton(editorText(E::refreshOutputs), QStringLiteral("refreshOutputs"), content);
    connect(refreshButton, &QPushButton::clicked, this, [this, read] {
        read();
        refresh();
    });
    layout->addWidget(refreshButton, 0, Qt::AlignLeft);
    layout->addWidget(help(E::audioHelp, content));
    read();
    return content;
}

QWidget* TriggerCriterionEditor::usbBlock(QWidget* parent) {
    auto* content = column(parent, QStringLiteral("criterionBlock"));
    auto* layout = columnLayout(content);
    auto* devices = new QComboBox(content);
    devices->setObjectName(QStringLiteral("usbPicker"));
    takeWheelOnlyWhileEditing(devices);
    devices->setAccessibleName(editorText(E::usbDevice));
    addLabelled(layout, E::usbDevice, devices);
    connect(devices, &QComboBox::activated, this, [this](int index) {
        const auto shown = m_read();
        const auto* value = shown.as<C::USB>();
        if (!value)
            return;
        if (const auto* entry = pickedEntry(index, E::usbSelectionRow(*value, m_usbDevices).has_value(), m_usbDevices))
            write(C::USB{entry->identity, entry->name});
    });
    // Starts empty; its text depends on the stored device and is set by the update on every
    // refresh.
    auto* usbHelp = help({}, content);
    usbHelp->setObjectName(QStringLiteral("usbHelp"));
    m_updates.push_back([this, devices, usbHelp](const C& shown) {
        const auto* value = shown.as<C::USB>();
        if (!value)
            return;
        fillPicker(
            devices, E::usbSelectionRow(*value, m_usbDevices), m_usbDevices,
            [value](const NativeUSBDevice& entry) { return entry.identity == value->device; },
            [](const NativeUSBDevice& entry) { return entry.label(); });
        // The help text follows the stored device, so it is set on each refresh, not once.
        usbHelp->setText(editorText(E::usbHelp(value->device)));
    });
    const auto read = [this] {
        m_usbDevices = m_services.usbDevices ? m_services.usbDevices().value_or(std::vector<NativeUSBDevice>{})
                                             : std::vector<NativeUSBDevice>{};
    };
    auto* refreshButton = sheetButton(editorText(E::refreshDevices), QStringLiteral("refreshDevices"), content);
    connect(refreshButton, &QPushButton::clicked, this, [this, read] {
        read();
        refresh();
    });
    layout->addWidget(refreshButton, 0, Qt::AlignLeft);
    layout->addWidget(usbHelp);
    read();
    return content;
}

QWidget* TriggerCriterionEditor::rangeBlock(const TriggerCriterion& condition, QWidget* parent) {
    auto* content = column(parent, QStringLiteral("criterionBlock"));
    auto* layout = columnLayout(content);
    const bool battery = condition.as<C::Battery>() != nullptr;
    // Battery bounds run 0 to 100 with a percent sign; display counts run 0 to 32 without a unit.
    const int top = battery ? 100 : 32;
    const QString unit = battery ? QStringLiteral("%") : QString();
    QLabel* labels[2] = {};
    QSpinBox* steppers[2] = {};
    // Two rows, minimum first: index 0 in labels and steppers is the minimum, index 1 the maximum.
    for (const bool minimum : {true, false}) {
        auto* row = new QHBoxLayout();
        auto* label = new QLabel(content);
        label->setObjectName(minimum ? QStringLiteral("rangeMinimumLabel") : QStringLiteral("rangeMaximumLabel"));
        auto* stepper = new QSpinBox(content);
        stepper->setObjectName(minimum ? QStringLiteral("rangeMinimum") : QStringLiteral("rangeMaximum"));
        takeWheelOnlyWhileEditing(stepper);
        stepper->setRange(0, top);
        stepper->setSingleStep(1);
        label->setBuddy(stepper);
        // The E helpers build the new range from the stored one, and the refresh that write() runs
        // shows what was stored.
        connect(stepper, &QSpinBox::valueChanged, this, [this, minimum](int value) {
            const auto shown = m_read();
            if (const auto* range = shown.as<C::Battery>())
                write(minimum ? E::batteryMinimum(*range, value) : E::batteryMaximum(*range, value));
            else if (const auto* displays = shown.as<C::Displays>())
                write(minimum ? E::displaysMinimum(*displays, value) : E::displaysMaximum(*displays, value));
        });
        row->addWidget(label);
        row->addStretch();
        row->addWidget(stepper);
        layout->addLayout(row);
        labels[minimum ? 0 : 1] = label;
        steppers[minimum ? 0 : 1] = stepper;
    }
    // Only displays get this switch; for a battery it stays null, and the update touches it only
    // in the displays branch.
    QCheckBox* externalOnly = nullptr;
    if (!battery) {
        externalOnly =
            labelledSwitch(editorText(E::ignoreBuiltIn), QStringLiteral("displaysExternalOnly"), content);
        connect(externalOnly, &QCheckBox::toggled, this, [this](bool on) {
            const auto shown = m_read();
            if (const auto* displays = shown.as<C::Displays>())
                write(C::Displays{displays->minimum, displays->maximum, on});
        });
        layout->addWidget(externalOnly);
    }
    // std::to_array copies the two local C arrays into the closure, which outlives this function.
    m_updates.push_back([labels = std::to_array(labels), steppers = std::to_array(steppers), externalOnly,
                         unit](const C& shown) {
        std::int64_t bounds[2] = {};
        if (const auto* range = shown.as<C::Battery>()) {
            bounds[0] = range->minimum;
            bounds[1] = range->maximum;
        } else if (const auto* displays = shown.as<C::Displays>()) {
            bounds[0] = displays->minimum;
            bounds[1] = displays->maximum;
            // The switch exists here, since a displays condition reaches this update only through
            // a block built for displays.
            showSwitch(externalOnly, displays->externalOnly);
        }
        // A battery with minimum 20 labels its first row "At least 20%"; displays with maximum 3
        // label the second "At most 3".
        for (int i = 0; i < 2; ++i) {
            labels[static_cast<std::size_t>(i)]->setText(
                (i == 0 ? QStringLiteral("At least ") : QStringLiteral("At most ")) + QString::number(bounds[i]) + unit);
            showValue(steppers[static_cast<std::size_t>(i)], static_cast<int>(bounds[i]));
        }
    });
    return content;
}

QWidget* TriggerCriterionEditor::comparisonBlock(const TriggerCriterion& condition, QWidget* parent) {
    auto* content = column(parent, QStringLiteral("criterionBlock"));
    auto* layout = columnLayout(content);
    const auto kind = condition.kind();
    const std::string_view title = kind == C::Kind::cpu                 ? E::cpuLoad
                                   : kind == C::Kind::networkThroughput ? E::networkThroughput
                                   : kind == C::Kind::diskThroughput    ? E::diskThroughput
                                                                        : E::idleTime;
    // Every write keeps the kind and the other field as shown.
    const auto make = [](const C& shown, std::optional<bool> atLeast, std::optional<double> amount) -> C {
        // Amounts come in as double: CPU and throughput truncate to whole numbers, and idle takes
        // minutes and stores seconds, so 2.5 becomes 150.
        if (const auto* cpu = shown.as<C::CPU>())
            return C::CPU{amount ? static_cast<std::int64_t>(*amount) : cpu->percent, atLeast.value_or(cpu->atLeast)};
        if (const auto* network = shown.as<C::NetworkThroughput>())
            return C::NetworkThroughput{amount ? static_cast<std::int64_t>(*amount) : network->kilobytesPerSecond,
                                        atLeast.value_or(network->atLeast)};
        if (const auto* disk = shown.as<C::DiskThroughput>())
            return C::DiskThroughput{amount ? static_cast<std::int64_t>(*amount) : disk->kilobytesPerSecond,
                                     atLeast.value_or(disk->atLeast)};
        const auto* idle = shown.as<C::Idle>();
        return C::Idle{amount ? *amount * 60 : idle->seconds, atLeast.value_or(idle->atLeast)};
    };
    auto* comparison = sheetPicker(editorText(title), QStringLiteral("criterionComparison"),
                                   {editorText(E::atLeast), editorText(E::atMost)}, content);
    // Row 0 is "at least"; only the comparison changes and the amount is kept.
    connect(comparison, &QComboBox::activated, this,
            [this, make](int index) { write(make(m_read(), index == 0, std::nullopt)); });
    addLabelled(layout, title, comparison);

    auto* row = new QHBoxLayout();
    QSpinBox* percent = nullptr;
    QLabel* percentLabel = nullptr;
    QLineEdit* amount = nullptr;
    // CPU gets a 0 to 100 stepper; the other three get a text field parsed in the user's locale.
    if (kind == C::Kind::cpu) {
        percentLabel = new QLabel(content);
        percentLabel->setObjectName(QStringLiteral("cpuPercentLabel"));
        percent = new QSpinBox(content);
        percent->setObjectName(QStringLiteral("cpuPercent"));
        takeWheelOnlyWhileEditing(percent);
        percent->setRange(0, 100);
        percentLabel->setBuddy(percent);
        connect(percent, &QSpinBox::valueChanged, this,
                [this, make](int value) { write(make(m_read(), std::nullopt, value)); });
        row->addWidget(percentLabel);
        row->addStretch();
        row->addWidget(percent);
    } else {
        const bool idle = kind == C::Kind::idle;
        // Idle puts its label in front of the field; throughputs put the unit after it.
        if (idle)
            row->addWidget(new QLabel(editorText(E::minutesSinceInput), content));
        amount = new QLineEdit(content);
        amount->setObjectName(idle ? QStringLiteral("idleMinutes") : QStringLiteral("throughputKilobytes"));
        amount->setFixedWidth(idle ? 100 : 120);
        amount->setAlignment(Qt::AlignRight);
        amount->setPlaceholderText(editorText(idle ? E::minutes : E::kilobytesPerSecond));
        amount->setAccessibleName(idle ? editorText(E::minutes) : editorText(title) + QStringLiteral(" in KB/s"));
        // A value that is not a number in the user's locale changes nothing; leaving the field
        // shows the stored value again.
        connect(amount, &QLineEdit::textEdited, this, [this, make, idle, amount](const QString& typed) {
            // Idle accepts a fraction of a minute; throughputs parse as whole numbers, so "7.5" is
            // refused for them.
            bool ok = false;
            const double value = idle ? QLocale().toDouble(typed.trimmed(), &ok)
                                      : static_cast<double>(integerLocale().toLongLong(typed.trimmed(), &ok));
            if (!ok)
                return;
            // The field keeps the text being typed ("7." on the way to "7.5").
            amount->setProperty("typing", true);
            // While "typing" is set, the update that write() runs leaves the field's text alone;
            // the flag is cleared straight after.
            write(make(m_read(), std::nullopt, value));
            amount->setProperty("typing", false);
        });
        // refresh() runs here with "typing" false, so the field gets the stored amount in its
        // formatted form: "7.50" comes back as "7.5".
        connect(amount, &QLineEdit::editingFinished, this, [this] { refresh(); });
        row->addWidget(amount);
        if (!idle)
            row->addWidget(new QLabel(editorText(E::kilobytesPerSecond), content));
        row->addStretch();
    }
    layout->addLayout(row);
    const std::string_view helpText = kind == C::Kind::cpu                 ? E::cpuHelp
                                      : kind == C::Kind::networkThroughput ? E::networkThroughputHelp
                                      : kind == C::Kind::diskThroughput    ? E::diskThroughputHelp
                                                                           : E::idleHelp;
    layout->addWidget(help(helpText, content));

    // percent and percentLabel are null except for CPU, and amount is null for CPU; each branch
    // touches only its own kind's controls.
    m_updates.push_back([comparison, percent, percentLabel, amount](const C& shown) {
        bool atLeast = true;
        std::optional<QString> shownAmount;
        if (const auto* cpu = shown.as<C::CPU>()) {
            atLeast = cpu->atLeast;
            percentLabel->setText(QString::number(cpu->percent) + QStringLiteral("%"));
            // The stepper is clamped to its 0 to 100 range, while the label shows the stored
            // percent unclamped.
            showValue(percent, static_cast<int>(std::clamp<std::int64_t>(cpu->percent, 0, 100)));
        } else if (const auto* network = shown.as<C::NetworkThroughput>()) {
            atLeast = network->atLeast;
            shownAmount = integerLocale().toString(static_cast<qlonglong>(network->kilobytesPerSecond));
        } else if (const auto* disk = shown.as<C::DiskThroughput>()) {
            atLeast = disk->atLeast;
            shownAmount = integerLocale().toString(static_cast<qlonglong>(disk->kilobytesPerSecond));
        } else if (const auto* idle = shown.as<C::Idle>()) {
            atLeast = idle->atLeast;
            // Idle seconds are shown as minutes in the shortest form: 150 seconds shows as 2.5 in
            // a locale with a decimal point.
            shownAmount = QLocale().toString(idle->seconds / 60, 'g', QLocale::FloatingPointShortest);
        }
        showIndex(comparison, atLeast ? 0 : 1);
        if (amount && shownAmount && !amount->property("typing").toBool())
            showText(amount, *shownAmount);
    });
    return content;
}

// Builds the schedule controls from the schedule read at rebuild time; later values reach them
// through refresh(), which uses m_grid, m_weekdays, m_from and m_until directly instead of
// m_updates.
QWidget* TriggerCriterionEditor::scheduleEditor(const WeeklySchedule& schedule) {
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("scheduleEditor"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // The grid reads the stored schedule itself and writes through writeSchedule(), which also
    // redraws the toggles and times.
    m_grid = new WeeklyScheduleGrid(
        [this]() -> WeeklySchedule {
            const auto condition = m_read();
            const auto* current = condition.as<TriggerCriterion::Schedule>();
            return current ? current->schedule : WeeklySchedule{};
        },
        [this](const WeeklySchedule& changed) { writeSchedule(changed); }, 14, m_services.locale, content);
    layout->addWidget(m_grid);

    auto* toggles = new QHBoxLayout();
    // Days are numbered 1 to 7 both in the toggles' object names and in schedule.weekdays.
    for (std::int64_t day = 1; day <= 7; ++day) {
        auto* toggle = new QPushButton(content);
        toggle->setObjectName(QStringLiteral("weekdayToggle%1").arg(day));
        toggle->setCheckable(true);
        toggle->setAutoDefault(false); // Return stays with the sheet's Save
        // Seven equal shares of the card's width, however wide the style draws a button.
        toggle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        toggle->setMinimumWidth(36);
        // The check state is set before the toggled connection exists, so building writes nothing.
        toggle->setChecked(schedule.weekdays.contains(day));
        connect(toggle, &QPushButton::toggled, this, [this, day](bool on) {
            const auto condition = m_read();
            if (const auto* current = condition.as<TriggerCriterion::Schedule>())
                writeSchedule(withWeekday(current->schedule, day, on));
        });
        toggles->addWidget(toggle);
        m_weekdays.push_back(toggle);
    }
    layout->addLayout(toggles);

    auto* times = new QFormLayout();
    for (const bool start : {true, false}) {
        // Each time is set at construction, before timeChanged is connected, so building writes
        // nothing.
        auto* edit = new QTimeEdit(clockTime(start ? schedule.startMinute : schedule.endMinute), content);
        edit->setObjectName(start ? QStringLiteral("scheduleFrom") : QStringLiteral("scheduleUntil"));
        takeWheelOnlyWhileEditing(edit);
        edit->setDisplayFormat(QStringLiteral("HH:mm"));
        edit->setAccessibleName(editorText(start ? ScheduleEditorText::from : ScheduleEditorText::until));
        connect(edit, &QTimeEdit::timeChanged, this, [this, start](const QTime& time) { writeMinute(start, time); });
        times->addRow(editorText(start ? ScheduleEditorText::from : ScheduleEditorText::until), edit);
        (start ? m_from : m_until) = edit;
    }
    layout->addLayout(times);

    layout->addWidget(secondaryNote(ScheduleEditorText::timesNote, 11, content));
    return content;
}

// Changes only the start or the end of the stored schedule; nothing is written when the condition
// is no longer a schedule.
void TriggerCriterionEditor::writeMinute(bool start, const QTime& time) {
    const auto condition = m_read();
    if (const auto* current = condition.as<TriggerCriterion::Schedule>())
        writeSchedule(withMinute(current->schedule, start, time.hour(), time.minute()));
}

void TriggerCriterionEditor::writeSchedule(const WeeklySchedule& schedule) {
    // The whole criterion is replaced by a schedule one, then every control is redrawn.
    m_write(TriggerCriterion::Schedule{schedule});
    refresh();
}

} // namespace oculant
