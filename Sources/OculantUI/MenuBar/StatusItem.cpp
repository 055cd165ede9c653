/*
 * Ties the tray host, a MenuBarController and the awake menu's dialogs to the model. The
 * constructor builds the controller through setActions, and each later setActions stops it and
 * builds a new one, always routing the duration and download rows here. start connects model
 * changes to refresh only once, however often it is called. The dialogs never block, delete
 * themselves when closed and hold the model only weakly, so an answer arriving after the model is
 * gone is dropped.
 */
#include "OculantUI/MenuBar/StatusItem.h"

#include "OculantModel/AppModel.h"
#include "OculantServices/Downloads/DownloadMonitor.h"
#include "OculantModel/Menu/AccessibilitySettingsSource.h"
#include "OculantModel/Menu/MenuBarController.h"
#include "OculantUI/MenuBar/TrayStatusItemHost.h"
#include "OculantUI/ModelSignals.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <system_error>

namespace oculant {

namespace {

// A one-line question that answers through `answer` and never blocks.
QInputDialog* askText(const QString& objectName, const QString& message, const QString& informative,
                      const QString& text, std::function<void(const QString&)> answer) {
    auto* dialog = new QInputDialog();
    dialog->setObjectName(objectName);
    // The dialog has no parent, so closing it is what frees it; the returned pointer is usable
    // only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(message);
    dialog->setLabelText(message + QStringLiteral("\n") + informative);
    dialog->setTextValue(text);
    dialog->setOkButtonText(QStringLiteral("Keep Awake"));
    dialog->setCancelButtonText(QStringLiteral("Cancel"));
    dialog->setMinimumWidth(320);
    // textValueSelected fires only on accept, so Cancel sends no answer; with the dialog as
    // context the connection goes away with it.
    QObject::connect(dialog, &QInputDialog::textValueSelected, dialog,
                     [answer = std::move(answer)](const QString& value) { answer(value); });
    // open() returns at once, unlike exec(), so the tray's event loop keeps running while the
    // question is up.
    dialog->open();
    return dialog;
}

} // namespace

bool StatusItem::trayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

StatusItem::StatusItem(std::shared_ptr<AppModel> model, Executor& executor, const Clock& clock,
                       std::filesystem::path homeDirectory, QObject* parent)
    : QObject(parent), m_model(std::move(model)), m_executor(executor), m_clock(clock),
      m_homeDirectory(std::move(homeDirectory)), m_accessibility(std::make_unique<LinuxAccessibilitySettings>()),
      m_host(new TrayStatusItemHost(this)) {
    // Even an empty set of actions gets the dialog callbacks, and m_controller is non-null from
    // here on, which start and showMenu rely on.
    setActions({});
}

StatusItem::~StatusItem() { stop(); }

void StatusItem::setActions(AwakeMenuActions actions) {
    // These two overwrite whatever the caller set, so the dialogs always belong to the status
    // item.
    actions.promptDuration = [this](bool until) { promptDuration(until); };
    actions.chooseDownload = [this](bool folder) { chooseDownload(folder); };
    // The old controller is stopped before it is replaced, so it does not keep acting alongside
    // the new one.
    if (m_controller)
        m_controller->stop();
    m_controller = MenuBarController::create(m_model, *m_host, *m_accessibility, m_executor, m_clock, std::move(actions));
}

void StatusItem::start() {
    // A repeated start makes no second ModelSignals or connection, but still refreshes each time.
    if (!m_signals) {
        m_signals = new ModelSignals(m_model, this);
        // m_controller is read at each change, so a controller swapped in by a later setActions is
        // the one refreshed.
        connect(m_signals, &ModelSignals::changed, this, [this] {
            if (m_controller)
                m_controller->refresh();
        });
    }
    m_controller->refresh();
}

void StatusItem::showMenu() { m_controller->showMenu(); }

void StatusItem::stop() {
    if (m_controller)
        m_controller->stop();
}

void StatusItem::promptDuration(bool until) {
    // The dialog may outlive the model; the weak pointer turns a late answer into nothing.
    std::weak_ptr<AppModel> weak = m_model;
    askText(QStringLiteral("durationPrompt"),
            until ? QStringLiteral("Keep awake until") : QStringLiteral("Keep awake for"),
            until ? QStringLiteral("Enter a time such as 17:00, 5pm or tomorrow 9am. A past time means tomorrow.")
                  : QStringLiteral("Enter 90m, 2h30, for 1 hour or until 5pm."),
            until ? QStringLiteral("17:00") : QStringLiteral("90m"), [weak, until](const QString& text) {
                if (auto model = weak.lock())
                    AwakeMenu::applyDurationInput(*model, text.toStdString(), until);
            });
}

std::filesystem::path StatusItem::downloadStartFolder(const std::filesystem::path& homeDirectory) {
    // An empty result makes chooseDownload leave the start folder to Qt.
    if (homeDirectory.empty())
        return {};
    std::error_code error;
    const auto downloads = homeDirectory / "Downloads";
    // The error_code overload turns an unreadable Downloads into false instead of a throw;
    // "/home/user" gives "/home/user/Downloads" when that is a directory, else "/home/user".
    return std::filesystem::is_directory(downloads, error) ? downloads : homeDirectory;
}

void StatusItem::chooseDownload(bool folder) {
    auto* panel = new QFileDialog();
    panel->setObjectName(QStringLiteral("downloadPanel"));
    // Never the working directory, which is "/" for a start at login.
    if (const auto start = downloadStartFolder(m_homeDirectory); !start.empty())
        panel->setDirectory(QString::fromStdString(start.string()));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(folder ? QStringLiteral("Choose a download folder")
                                 : QStringLiteral("Choose a downloading file"));
    panel->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (folder)
        panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    panel->setToolTip(folder ? QStringLiteral("Watch .crdownload, .part, .download and .partial items in this folder.")
                             : QStringLiteral("Watch this file until it stops changing."));
    // The callbacks capture the model weakly and the executor and clock by address, not `this`.
    std::weak_ptr<AppModel> weak = m_model;
    Executor* executor = &m_executor;
    const Clock* clock = &m_clock;
    connect(panel, &QFileDialog::fileSelected, panel, [weak, folder, executor, clock](const QString& chosen) {
        // An empty selection starts nothing.
        if (chosen.isEmpty())
            return;
        // Once a path is chosen, a second question asks for the quiet seconds; the answer goes to
        // startDownload as typed.
        QInputDialog* interval = askText(
            QStringLiteral("downloadInterval"), QStringLiteral("Keep awake while downloading"),
            QStringLiteral("End this hold after the download stops changing for this many seconds (5–3600). A stalled "
                           "download also ends the hold. Other awake holds keep running."),
            QStringLiteral("30"),
            [weak, folder, executor, clock, path = std::filesystem::path(chosen.toStdString())](const QString& text) {
                auto model = weak.lock();
                if (!model)
                    return;
                // startDownload gets a factory so the monitor it makes is
                // DownloadMonitor::createNative on the captured executor and clock.
                AwakeMenu::startDownload(
                    *model, path, folder, text.toStdString(),
                    [executor, clock](const DownloadTarget& target, double quiet,
                                      std::function<void(std::optional<std::string>)> finished) {
                        return DownloadMonitor::createNative(target, quiet, *executor, *clock, std::move(finished));
                    });
            });
        // The field's visible label is the long prompt, so it gets a short accessible name of its
        // own.
        if (auto* field = interval->findChild<QLineEdit*>())
            field->setAccessibleName(QStringLiteral("Seconds without download activity"));
    });
    panel->open();
}

} // namespace oculant
