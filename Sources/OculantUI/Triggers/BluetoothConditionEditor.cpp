/*
 * Builds the Bluetooth condition's controls and keeps them in step with the stored condition and
 * the access model. The stored value comes from `m_read` and a choice goes out through `m_choose`.
 * Devices are read through `m_readDevices` only when the access status allows it. refresh() then
 * redraws the picker, status line, status button, refresh button and list line from that state.
 * Observation starts in showEvent and is cancelled on hide and in the destructor, so a hidden
 * editor does not reread devices.
 */
#include "OculantUI/Triggers/BluetoothConditionEditor.h"

#include "OculantUI/Design/PaletteFollowing.h"
#include "OculantServices/Bluetooth/BluetoothAccess.h"
#include "OculantModel/Bluetooth/BluetoothEditorContent.h"
#include "OculantModel/Menu/UrlOpening.h"
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/FocusedWheel.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Triggers/EditorText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace oculant {

namespace {

namespace B = BluetoothEditorContent;

// Only the privacy-settings action has its own address; every other non-request action opens the
// Bluetooth settings address.
std::string_view urlFor(B::ButtonAction action) {
    return action == B::ButtonAction::openPrivacySettings ? B::privacySettingsURL : B::bluetoothSettingsURL;
}

} // namespace

BluetoothConditionEditor::BluetoothConditionEditor(std::function<TriggerCriterion::Bluetooth()> read,
                                                   std::function<void(const NativeBluetoothDevice&)> choose,
                                                   std::shared_ptr<BluetoothAccess> access, Devices devices,
                                                   std::shared_ptr<UrlOpening> opener, QWidget* parent)
    : QWidget(parent), m_read(std::move(read)), m_choose(std::move(choose)), m_access(std::move(access)),
      m_readDevices(std::move(devices)), m_opener(std::move(opener)) {
    setObjectName(QStringLiteral("bluetoothConditionEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* form = new QFormLayout();
    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("bluetoothDevice"));
    takeWheelOnlyWhileEditing(m_picker);
    m_picker->setAccessibleName(editorText(B::pairedDevice));
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        // m_optionDevices holds one entry per picker row in row order, so an index outside it (-1
        // for no row) is ignored.
        if (index < 0 || static_cast<std::size_t>(index) >= m_optionDevices.size())
            return;
        // When B::chosen finds no device for the row nothing is written; refresh() runs either way
        // and shows the stored value again.
        if (const auto device = B::chosen(m_optionDevices[static_cast<std::size_t>(index)], m_devices))
            m_choose(*device);
        refresh();
    });
    form->addRow(editorText(B::pairedDevice), m_picker);
    layout->addLayout(form);

    m_statusLine = secondaryNote({}, 11, this);
    m_statusLine->setObjectName(QStringLiteral("bluetoothStatusLine"));
    layout->addWidget(m_statusLine);
    m_statusButton = sheetButton({}, QStringLiteral("bluetoothStatusButton"), this);
    connect(m_statusButton, &QPushButton::clicked, this, [this] {
        // The status is read again at the click, so the action follows the current status and not
        // the one of the last refresh.
        const auto shown = m_access ? B::statusButton(m_access->status()) : std::nullopt;
        if (!shown)
            return;
        if (shown->action == B::ButtonAction::request)
            m_access->request();
        else if (m_opener)
            m_opener->open(std::string(urlFor(shown->action)));
    });
    layout->addWidget(m_statusButton, 0, Qt::AlignLeft);
    m_refresh = sheetButton(editorText(B::refresh), QStringLiteral("bluetoothRefresh"), this);
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        // Asks the access model to refresh, then reads the devices at once instead of waiting for
        // an observed change.
        if (m_access)
            m_access->refresh();
        readDevices();
    });
    layout->addWidget(m_refresh, 0, Qt::AlignLeft);
    m_listLine = new QLabel(this);
    m_listLine->setObjectName(QStringLiteral("bluetoothListLine"));
    m_listLine->setTextFormat(Qt::PlainText);
    m_listLine->setWordWrap(true);
    m_listLine->setFont(DesignFont::sans(11, DesignFont::Weight::regular));
    layout->addWidget(m_listLine);
    layout->addWidget(secondaryNote(B::note, 11, this));
    refresh();
}

BluetoothConditionEditor::~BluetoothConditionEditor() {
    stopObserving();
}

void BluetoothConditionEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A live observation is not started twice when the widget is shown again; without an access
    // model there is nothing to observe.
    if (m_cancelAccess || !m_access)
        return;
    // The callback can outlive the editor; the QPointer turns a late call into nothing.
    QPointer<BluetoothConditionEditor> self(this);
    m_cancelAccess = m_access->observe([self] {
        if (self)
            self->readDevices();
    });
    readDevices();
}

void BluetoothConditionEditor::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopObserving();
}

void BluetoothConditionEditor::stopObserving() {
    // std::exchange empties m_cancelAccess before the call, so a second stop (hide, then
    // destruction) does nothing and a later show can observe again.
    if (auto cancel = std::exchange(m_cancelAccess, nullptr))
        cancel();
}

void BluetoothConditionEditor::readDevices() {
    if (m_access && B::canRead(m_access->status())) {
        const auto read = m_readDevices ? m_readDevices() : std::nullopt;
        m_devices = read.value_or(std::vector<NativeBluetoothDevice>{});
        // A nullopt from the reader, or no reader at all, counts as a failed read with an empty
        // list.
        m_readFailed = !read;
    } else {
        // When reading is not allowed the list is emptied and no failure is shown, since nothing
        // was tried.
        m_devices.clear();
        m_readFailed = false;
    }
    refresh();
}

void BluetoothConditionEditor::refresh() {
    const auto stored = m_read();
    const auto options = B::options(stored.device, stored.name, m_devices);
    showQuietly(m_picker, [&](QComboBox* quiet) {
        quiet->clear();
        m_optionDevices.clear();
        // Row 0 stays current when the stored device matches no option; otherwise the first option
        // whose address matches wins.
        int current = 0;
        bool found = false;
        for (const auto& option : options) {
            if (!found && option.device && stored.device && option.device->address() == stored.device->address()) {
                current = static_cast<int>(m_optionDevices.size());
                found = true;
            }
            quiet->addItem(QString::fromStdString(option.title));
            m_optionDevices.push_back(option.device);
        }
        quiet->setCurrentIndex(current);
    });
    const auto status = m_access ? m_access->status() : BluetoothStatus::notDetermined;
    m_statusLine->setText(editorText(B::statusLine(status)));
    const auto shown = B::statusButton(status);
    // The button shows only when its action can be carried out: a request needs an access model,
    // opening needs an opener that accepts the address.
    const bool offered = shown && (shown->action == B::ButtonAction::request
                                       ? m_access != nullptr
                                       : m_opener && m_opener->canOpen(std::string(urlFor(shown->action))));
    m_statusButton->setVisible(offered);
    if (shown)
        m_statusButton->setText(editorText(shown->title));
    m_refresh->setEnabled(B::canRead(status));
    const auto line = B::listLine(status, m_readFailed, m_devices.empty());
    m_listLine->setVisible(line.has_value());
    m_listLine->setText(editorText(line.value_or("")));
    // A failed read is drawn in the primary ink, other list lines in the secondary ink; the colour
    // is resolved inside the follower callback, not here.
    const DesignColor* colour = m_readFailed ? &DesignPalette::ink() : &DesignPalette::ink2();
    followPalette(*m_listLine, "bluetoothListLine", [colour](QWidget& label) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, colour->resolve());
        label.setPalette(palette);
    });
}

} // namespace oculant
