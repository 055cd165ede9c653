/*
 * Edits a Wi-Fi condition's network name, which is stored as raw bytes through the read and write
 * callbacks. When the stored bytes can be edited as text, it shows a text field; otherwise it
 * shows a "selected network" label with a button to go back to typing. It also shows a length
 * warning, the location-permission state with a button to request permission or open the settings,
 * and buttons for the network names read from the current connection. refresh works out everything
 * shown from m_read, the current permission and m_currentSSIDs, and store always writes and then
 * refreshes. A change of permission, observed through the access object, throws away any names
 * already read; the observation is cancelled in the destructor.
 */
#include "OculantUI/Triggers/WiFiConditionEditor.h"

#include "OculantUI/Design/PaletteFollowing.h"
#include "OculantModel/Menu/UrlOpening.h"
#include "OculantServices/WiFi/WiFiAccess.h"
#include "OculantModel/WiFi/WiFiEditorContent.h"
#include "OculantServices/WiFi/WiFiSSID.h"
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Triggers/EditorText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace oculant {

namespace {

namespace W = WiFiEditorContent;

// A plain-text, word-wrapped 11-point caption, named so it can be found by object name.
QLabel* captionLine(const QString& name, QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(name);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setFont(SettingsTheme::sans(11, DesignFont::Weight::regular));
    return line;
}

// Registers with followPalette, under "editorTint", a step that sets the label's text colour to
// the resolved colour.
void tint(QLabel* label, const DesignColor& colour) {
    followPalette(*label, "editorTint", [&colour](QWidget& shown) {
        QPalette palette = shown.palette();
        palette.setColor(QPalette::WindowText, colour.resolve());
        shown.setPalette(palette);
    });
}

} // namespace

WiFiConditionEditor::WiFiConditionEditor(std::function<Bytes()> read, std::function<void(const Bytes&)> write,
                                         std::shared_ptr<WiFiAccess> access,
                                         std::function<std::optional<WiFiCatalog::SSIDs>()> names,
                                         std::shared_ptr<UrlOpening> opener, QWidget* parent)
    : QWidget(parent), m_read(std::move(read)), m_write(std::move(write)), m_access(std::move(access)),
      m_names(std::move(names)), m_opener(std::move(opener)) {
    setObjectName(QStringLiteral("wifiConditionEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_field = sheetField(editorText(W::nameField), QStringLiteral("wifiName"), this);
    // textEdited fires only for typing, not for setText, so refresh rewriting the field does not
    // write the name back again.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        store(Bytes(utf8.begin(), utf8.end()));
    });
    layout->addWidget(m_field);

    m_selected = new QWidget(this);
    auto* selectedLayout = new QVBoxLayout(m_selected);
    selectedLayout->setContentsMargins(0, 0, 0, 0);
    m_selectedLabel = new QLabel(m_selected);
    m_selectedLabel->setObjectName(QStringLiteral("wifiSelectedNetwork"));
    m_selectedLabel->setTextFormat(Qt::PlainText);
    selectedLayout->addWidget(m_selectedLabel);
    auto* enter = sheetButton(editorText(W::enterName), QStringLiteral("wifiEnterName"), m_selected);
    // Writes an empty name, replacing a network that was picked from the list.
    connect(enter, &QPushButton::clicked, this, [this] { store({}); });
    selectedLayout->addWidget(enter, 0, Qt::AlignLeft);
    layout->addWidget(m_selected);

    layout->addWidget(secondaryNote(W::nameNote, 11, this));
    m_warning = captionLine(QStringLiteral("wifiNameWarning"), this);
    tint(m_warning, DesignPalette::danger());
    layout->addWidget(m_warning);
    m_permissionLine = captionLine(QStringLiteral("wifiPermissionLine"), this);
    tint(m_permissionLine, DesignPalette::ink2());
    layout->addWidget(m_permissionLine);
    m_permissionButton = sheetButton({}, QStringLiteral("wifiPermissionButton"), this);
    connect(m_permissionButton, &QPushButton::clicked, this, [this] {
        // The button is worked out again from the permission at click time. Without an access
        // object, or with no button for that permission, the click does nothing.
        const auto shown = m_access ? W::permissionButton(m_access->permission()) : std::nullopt;
        if (!shown)
            return;
        if (shown->action == W::ButtonAction::request)
            m_access->request();
        else if (m_opener)
            m_opener->open(std::string(W::locationSettingsURL));
    });
    layout->addWidget(m_permissionButton, 0, Qt::AlignLeft);
    m_getCurrent = sheetButton(editorText(W::getCurrent), QStringLiteral("wifiGetCurrent"), this);
    connect(m_getCurrent, &QPushButton::clicked, this, [this] { readCurrentNetwork(); });
    layout->addWidget(m_getCurrent, 0, Qt::AlignLeft);
    m_readFailedLine = captionLine(QStringLiteral("wifiReadFailed"), this);
    m_readFailedLine->setText(editorText(W::readFailed));
    layout->addWidget(m_readFailedLine);
    m_noName = captionLine(QStringLiteral("wifiNoName"), this);
    m_noName->setText(editorText(W::noName));
    tint(m_noName, DesignPalette::ink2());
    layout->addWidget(m_noName);
    m_nameButtons = new QWidget(this);
    m_nameButtonsLayout = new QVBoxLayout(m_nameButtons);
    m_nameButtonsLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_nameButtons);
    layout->addWidget(secondaryNote(W::locationNote, 11, this));

    if (m_access) {
        // The QPointer turns a notification that arrives after destruction into a no-op.
        QPointer<WiFiConditionEditor> self(this);
        m_cancelObservation = m_access->observe([self] {
            if (self)
                self->permissionChanged();
        });
    }
    refresh();
}

WiFiConditionEditor::~WiFiConditionEditor() {
    if (m_cancelObservation)
        m_cancelObservation();
}

void WiFiConditionEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing re-checks the permission before redrawing.
    if (m_access)
        m_access->refresh();
    refresh();
}

void WiFiConditionEditor::permissionChanged() {
    // Names read under an earlier permission are never offered.
    m_currentSSIDs.reset();
    m_readFailed = false;
    rebuildNames();
    refresh();
}

void WiFiConditionEditor::readCurrentNetwork() {
    if (!m_access)
        return;
    // The permission is re-checked first, so a read is never tried while the permission does not
    // allow it.
    m_access->refresh();
    if (!W::canRead(m_access->permission()))
        return;
    // No names callback, or a callback that returns nothing, counts as a failed read and shows the
    // failure line.
    m_currentSSIDs = m_names ? m_names() : std::nullopt;
    m_readFailed = !m_currentSSIDs;
    rebuildNames();
    refresh();
}

void WiFiConditionEditor::store(const Bytes& ssid) {
    m_write(ssid);
    refresh();
}

void WiFiConditionEditor::rebuildNames() {
    // Empties the layout one item at a time. Each item is deleted at once, while its button is
    // left for the event loop to delete later.
    while (auto* item = m_nameButtonsLayout->takeAt(0)) {
        if (auto* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (!m_currentSSIDs)
        return;
    for (const auto& ssid : W::nameOrder(*m_currentSSIDs)) {
        auto* use = sheetButton(editorText(W::useTitle(ssid)), QStringLiteral("wifiUseName"), m_nameButtons);
        // The lambda keeps its own copy of the name, so it does not depend on m_currentSSIDs
        // staying the same.
        connect(use, &QPushButton::clicked, this, [this, ssid] { store(ssid); });
        m_nameButtonsLayout->addWidget(use, 0, Qt::AlignLeft);
    }
}

void WiFiConditionEditor::refresh() {
    const Bytes stored = m_read();
    const auto editable = WiFiSSID::editableName(stored);
    // The text field and the selected-network panel are never shown together.
    m_field->setVisible(editable.has_value());
    m_selected->setVisible(!editable);
    if (editable) {
        showText(m_field, QString::fromStdString(*editable));
    } else {
        m_selectedLabel->setText(editorText(W::selectedNetwork) + QString::fromStdString(WiFiSSID::label(stored)));
    }
    const auto warning = W::lengthWarning(stored);
    m_warning->setVisible(warning.has_value());
    m_warning->setText(QString::fromStdString(warning.value_or("")));

    // Without an access object, the permission is treated as not yet determined.
    const auto permission = m_access ? m_access->permission() : WiFiPermission::notDetermined;
    m_permissionLine->setText(editorText(W::permissionLine(permission)));
    const auto shown = W::permissionButton(permission);
    // The button is shown only when its action can be carried out: a request needs an access
    // object, and opening the settings needs an opener that can open the location settings URL.
    const bool offered = shown && (shown->action == W::ButtonAction::request
                                       ? m_access != nullptr
                                       : m_opener && m_opener->canOpen(std::string(W::locationSettingsURL)));
    m_permissionButton->setVisible(offered);
    if (shown)
        m_permissionButton->setText(editorText(shown->title));
    m_getCurrent->setEnabled(W::canRead(permission));
    m_readFailedLine->setVisible(m_readFailed);
    // After a read that found no names, only the "no name" line shows; after a read that found
    // some, only the buttons show. Before any read, neither shows.
    m_noName->setVisible(m_currentSSIDs && m_currentSSIDs->empty());
    m_nameButtons->setVisible(m_currentSSIDs && !m_currentSSIDs->empty());
}

} // namespace oculant
