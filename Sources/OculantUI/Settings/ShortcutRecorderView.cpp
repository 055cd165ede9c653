/*
 * A window-modal dialog that records a key combination for one shortcut action. It starts a
 * ShortcutRecorder from the action's current binding. While the dialog is shown, an
 * application-wide event filter feeds key presses to the recorder, and the model is told that
 * shortcut recording is on. After every button click and every key the recorder handles,
 * refreshTexts() copies the recorder's capture title, hint, error colour and save state onto the
 * widgets. Save assigns the draft through the model; if that fails, the error goes back to the
 * recorder and recording resumes. showEvent() starts recording and stopRecording() ends it, and
 * m_watching makes each of them act only once.
 */
#include "OculantUI/Settings/ShortcutRecorderView.h"

#include "OculantModel/AppModel.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantModel/Settings/ShortcutRecorder.h"
#include "OculantUI/Design/DesignFont.h"
#include "OculantUI/Design/DesignPalette.h"
#include "OculantUI/Platform/QtText.h"
#include "OculantUI/Settings/SettingsControls.h"
#include "OculantUI/Settings/SettingsTheme.h"
#include "OculantUI/Shortcuts/QtKeyEvents.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace oculant {

namespace {

// Gives nullopt both when the model is gone and when the action has no binding, so the recorder
// starts empty in either case.
std::optional<AwakeShortcut> bindingOf(const std::weak_ptr<AppModel>& weak, ShortcutAction action) {
    auto model = weak.lock();
    if (!model)
        return std::nullopt;
    const auto& shortcuts = model->settings().shortcuts;
    const auto found = shortcuts.find(action);
    return found == shortcuts.end() ? std::nullopt : std::optional<AwakeShortcut>(found->second);
}

} // namespace

ShortcutRecorderView::ShortcutRecorderView(std::weak_ptr<AppModel> model, ShortcutAction action, QWidget* parent)
    : QDialog(parent), m_model(std::move(model)), m_action(action), m_recorder(std::make_unique<ShortcutRecorder>(bindingOf(m_model, action))) {
    setObjectName(QStringLiteral("shortcutRecorder"));
    setWindowTitle(qs(ShortcutRecorder::heading));
    setWindowModality(Qt::WindowModal);
    // The dialog is deleted once it closes. finished has already run stopRecording() by then, so
    // the destructor's call does nothing.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(460);
    setFont(SettingsTheme::sans(13));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    auto* heading = new SettingsText(qs(ShortcutRecorder::heading), SettingsTheme::heading(28), DesignPalette::ink(), this);
    heading->setObjectName(QStringLiteral("shortcutRecorderHeading"));
    layout->addWidget(heading);
    auto* title = new SettingsText(qs(label(action)), SettingsTheme::sans(16, DesignFont::Weight::semibold),
                                   DesignPalette::ink(), this);
    title->setObjectName(QStringLiteral("shortcutRecorderAction"));
    layout->addWidget(title);

    m_capture = new QPushButton(this);
    m_capture->setObjectName(QStringLiteral("shortcutRecorderCapture"));
    // Auto-default is turned off here and on Clear and Cancel so that Return goes only to Save,
    // the one default button.
    m_capture->setAutoDefault(false);
    QFont captureFont = QApplication::font();
    captureFont.setPixelSize(20);
    captureFont.setWeight(QFont::Medium);
    m_capture->setFont(captureFont);
    m_capture->setMinimumHeight(52);
    m_capture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The widgets show the recorder's state only after it is copied, so every change to the
    // recorder is followed by refreshTexts().
    connect(m_capture, &QPushButton::clicked, this, [this] {
        m_recorder->capture();
        refreshTexts();
    });
    layout->addSpacing(12);
    layout->addWidget(m_capture);
    layout->addSpacing(12);

    m_hint = new QLabel(this);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setWordWrap(true);
    m_hint->setFont(SettingsTheme::sans(13));
    m_hint->setObjectName(QStringLiteral("shortcutRecorderHint"));
    layout->addWidget(m_hint);

    auto* buttons = new QHBoxLayout;
    auto* clear = settingsButton(qs(ShortcutRecorder::clearTitle), false, QStringLiteral("shortcutRecorderClear"), this);
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, this, [this] {
        m_recorder->clear();
        refreshTexts();
    });
    auto* cancel = settingsButton(qs(ShortcutRecorder::cancelTitle), false, QStringLiteral("shortcutRecorderCancel"), this);
    cancel->setAutoDefault(false);
    // Reject emits finished, which ends recording.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = settingsButton(qs(ShortcutRecorder::saveTitle), true, QStringLiteral("shortcutRecorderSave"), this);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    // However the sheet goes away, recording ends with it.
    connect(this, &QDialog::finished, this, [this] { stopRecording(); });
    // Fills the capture button, the hint and Save's enabled state before the first show; until
    // then they are empty.
    refreshTexts();
}

ShortcutRecorderView::~ShortcutRecorderView() { stopRecording(); }

void ShortcutRecorderView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be shown again after being hidden. The flag keeps the filter installed only
    // once and the model's recording switch turned on only once.
    if (m_watching)
        return;
    m_watching = true;
    qApp->installEventFilter(this);
    if (auto model = m_model.lock())
        model->settingsChanges().setShortcutRecording(true);
}

void ShortcutRecorderView::stopRecording() {
    if (!m_watching)
        return;
    m_watching = false;
    // During application teardown qApp may already be null when the destructor calls this.
    if (qApp)
        qApp->removeEventFilter(this);
    if (auto model = m_model.lock())
        model->settingsChanges().setShortcutRecording(false);
}

bool ShortcutRecorderView::eventFilter(QObject* watched, QEvent* event) {
    // A press that would trigger a shortcut of the window arrives as a key press instead while
    // recording. The same press may pass here more than once on its way to the focused widget;
    // whatever the recorder lets continue leaves it no longer recording, so a second look lets
    // it continue again.
    if (m_watching && m_recorder->recording() && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    // The filter sits on qApp, so key presses for any widget of the application pass through here
    // while it is watching; every other event passes on unchanged.
    if (!m_watching || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto key = keyEventFrom(*static_cast<QKeyEvent*>(event));
    if (!key) {
        // A modifier alone or a key no shortcut can use: swallowed while recording.
        return m_recorder->recording();
    }
    // The recorder picks one outcome for each press: dismiss closes the dialog, consumed keeps the
    // press from every widget, and anything else lets the press continue.
    const auto handling = m_recorder->handle(*key);
    if (handling.dismiss) {
        // reject() emits finished, and that calls stopRecording().
        reject();
        return true;
    }
    if (handling.consumed) {
        refreshTexts();
        return true;
    }
    // The press goes on to the sheet's own keys as the sheet stood when it was pressed: Return
    // that ends recording does not also press Save, which it only enables.
    QMetaObject::invokeMethod(this, [this] { refreshTexts(); }, Qt::QueuedConnection);
    // Returning false delivers the press first; the queued refreshTexts() updates Save's enabled
    // state only afterwards.
    return false;
}

void ShortcutRecorderView::refreshTexts() {
    m_capture->setText(QString::fromStdString(m_recorder->captureTitle()));
    m_hint->setText(QString::fromStdString(m_recorder->hint()));
    // While the recorder reports an error, the hint is drawn in the danger colour, and otherwise
    // in ink2.
    SettingsTheme::setTextColor(*m_hint, m_recorder->error() ? DesignPalette::danger() : DesignPalette::ink2());
    m_save->setEnabled(m_recorder->saveEnabled());
}

void ShortcutRecorderView::save() {
    auto model = m_model.lock();
    // Does nothing when the model is gone or when the recorder does not allow saving.
    if (!model || !m_recorder->saveEnabled())
        return;
    // The hot keys are registered again for the assignment.
    model->settingsChanges().setShortcutRecording(false);
    // If assignShortcut throws, its message goes to the recorder, recording is switched back on
    // (it was switched off just above), and the dialog stays open.
    try {
        model->settingsChanges().assignShortcut(m_recorder->draft(), m_action);
    } catch (const std::exception& error) {
        m_recorder->saveFailed(error.what());
        model->settingsChanges().setShortcutRecording(true);
        refreshTexts();
        return;
    }
    // accept() emits finished, so recording stops and the filter is removed.
    accept();
}

void ShortcutRecorderView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The bg token is resolved at each paint, so a change of appearance shows at the next paint;
    // the base class then paints on top of the fill.
    painter.fillRect(rect(), DesignPalette::bg().resolve());
    QDialog::paintEvent(event);
}

} // namespace oculant
