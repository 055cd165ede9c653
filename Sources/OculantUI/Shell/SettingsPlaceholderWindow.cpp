/*
 * A main window whose application menu calls the caller's showSettings and quit callbacks, with
 * two plain-text labels mirroring the model's status and attention text. The model is held weakly.
 * The window refreshes once at construction and again on each ModelSignals::changed. Closing runs
 * the onClosing hook before the default close handling.
 */
#include "OculantUI/Shell/SettingsPlaceholderWindow.h"

#include "OculantModel/AppModel.h"
#include "OculantUI/ModelSignals.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QVBoxLayout>

namespace oculant {

SettingsPlaceholderWindow::SettingsPlaceholderWindow(const std::shared_ptr<AppModel>& model,
                                                     std::function<void()> showSettings, std::function<void()> quit)
    : m_model(model), m_signals(std::make_unique<ModelSignals>(model)) {
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Oculant Settings"));

    // The main menu: on this desktop it lives in the window.
    auto* application = menuBar()->addMenu(QStringLiteral("Oculant"));
    application->setObjectName(QStringLiteral("mainMenuOculant"));
    auto* settings = application->addAction(QStringLiteral("Settings\u2026"));
    settings->setObjectName(QStringLiteral("mainMenuSettings"));
    settings->setShortcut(QKeySequence::Preferences);
    connect(settings, &QAction::triggered, this, [showSettings = std::move(showSettings)] { showSettings(); });
    application->addSeparator();
    auto* quitAction = application->addAction(QStringLiteral("Quit Oculant"));
    quitAction->setObjectName(QStringLiteral("mainMenuQuit"));
    quitAction->setShortcut(QKeySequence::Quit);
    connect(quitAction, &QAction::triggered, this, [quit = std::move(quit)] { quit(); });

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    m_status = new QLabel(content);
    m_status->setObjectName(QStringLiteral("settingsStatus"));
    m_attention = new QLabel(content);
    m_attention->setObjectName(QStringLiteral("settingsAttention"));
    for (auto* label : {m_status, m_attention}) {
        // Model strings are shown as plain text, so characters that look like markup appear as
        // typed.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch();
    setCentralWidget(content);
    resize(480, 240);

    // With this window as the context, the connection ends when the window is destroyed. The
    // ModelSignals it listens to is owned here as well.
    connect(m_signals.get(), &ModelSignals::changed, this, [this] { refresh(); });
    // Fills both labels before any change arrives.
    refresh();
}

SettingsPlaceholderWindow::~SettingsPlaceholderWindow() = default;

void SettingsPlaceholderWindow::refresh() {
    auto model = m_model.lock();
    // Once the model is gone, the labels keep their last text.
    if (!model)
        return;
    m_status->setText(QString::fromStdString(model->statusText()));
    const auto attention = model->attention();
    m_attention->setText(QString::fromStdString(attention.value_or("")));
    // With no attention, the label gets empty text from value_or and is hidden. Any value, even an
    // empty string, shows it.
    m_attention->setVisible(attention.has_value());
}

void SettingsPlaceholderWindow::closeEvent(QCloseEvent* event) {
    // The hook runs before the base class handles the event.
    if (onClosing)
        onClosing();
    QMainWindow::closeEvent(event);
}

} // namespace oculant
