#include "OculantUI/Settings/SettingsWindow.h"

#include "OculantControl/Protocol/ControlAction.h"
#include "OculantControl/Protocol/ControlRequest.h"
#include "OculantControl/Protocol/ControlResponse.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Features/SettingsFeature.h"
#include "OculantServices/Glyphs/BuiltInGlyphImages.h"
#include "OculantModel/Menu/AccessibilitySettingsSource.h"
#include "OculantModel/Settings/SettingsContentState.h"
#include "OculantUI/Glyphs/GlyphImageQt.h"
#include "OculantUI/Glyphs/QtGlyphImageDecoder.h"
#include "OculantUI/Settings/SettingsContent.h"
#include "OculantUI/Settings/SettingsStyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QWindow>

namespace oculant {

namespace {

// The built-in glyphs' frames of the bundle, kept once loaded; nothing without a bundle.
std::shared_ptr<BuiltInGlyphImages> glyphImages(const std::filesystem::path& bundle) {
    if (bundle.empty())
        return nullptr;
    return std::make_shared<BuiltInGlyphImages>(bundle, std::make_shared<QtGlyphImageDecoder>());
}

// The still frame of the built-in "bug-eyes" glyph, at its 2x size when there is one.
std::optional<QImage> brandImage(BuiltInGlyphImages* images) {
    if (!images)
        return std::nullopt;
    const auto image = images->image(Glyph::bugEyes, stillFrame(Glyph::bugEyes));
    if (!image || image->representations.empty())
        return std::nullopt;
    return toQImage(image->representations.back());
}

} // namespace

SettingsWindow::SettingsWindow(std::shared_ptr<AppModel> model, MainMenu menu,
                               const AccessibilitySettingsSource& accessibility, Resources resources)
    : m_model(std::move(model)), m_accessibility(accessibility), m_resources(std::move(resources)) {
    // Every control of the window and its sheets, the kit's and the others, keeps its frame.
    SettingsStyle::install();
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("Oculant Settings"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    // The main menu: on this desktop it lives in the window, so it offers no "Settings…", which
    // would only open the window it is in.
    auto* application = menuBar()->addMenu(QStringLiteral("Oculant"));
    application->setObjectName(QStringLiteral("mainMenuOculant"));
    auto* quit = application->addAction(QStringLiteral("Quit Oculant"));
    quit->setObjectName(QStringLiteral("mainMenuQuit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, [quit = std::move(menu.quit)] {
        if (quit)
            quit();
    });

    // There is no glass here: the content is built once the background is decided.
    applyContent(m_accessibility.reduceTransparency());
    setMinimumSize(860, 600 + menuBar()->sizeHint().height());
    resize(900, 620 + menuBar()->sizeHint().height());
    qApp->installEventFilter(this);
}

SettingsWindow::~SettingsWindow() {
    if (qApp)
        qApp->removeEventFilter(this);
    // The content observes the navigation, a member that goes before QWidget deletes children.
    delete m_content;
    m_content = nullptr;
}

void SettingsWindow::applyContent(bool solid) {
    if (m_solid == solid)
        return;
    m_solid = solid;
    if (m_content) {
        m_content->setSolid(solid);
        return;
    }
    QPointer<SettingsWindow> self(this);
    auto images = glyphImages(m_resources.bundle);
    SettingsContent::Environment environment{
        .close = [self] {
            if (self)
                self->close();
        },
        .presentSheet = [self](QDialog* sheet) {
            if (self)
                self->presentSheet(sheet);
        },
        .brandImage = brandImage(images.get()),
        .resourceBundle = m_resources.bundle,
        .urlOpener = m_resources.urlOpener,
        .filePicker = m_resources.filePicker,
        .loginItem = m_resources.loginItem,
        .glyphImages = images,
        .reduceMotion = [accessibility = &m_accessibility] { return accessibility->reduceMotion(); },
        .cliInstallation = m_resources.cliInstallation,
        .simulatedRoot = m_resources.simulatedRoot,
        .buses = m_resources.buses,
        .calendar = m_resources.calendar,
    };
    m_content = new SettingsContent(m_model, solid, m_navigation, std::move(environment), this);
    setCentralWidget(m_content);
    // The window's own background shows only when the content is not solid.
    setAttribute(Qt::WA_TranslucentBackground, !solid);
}

void SettingsWindow::present() {
    m_navigation.raisePresentationEpoch();
    // Whatever became of the window since it was last shown, it shows again. One Qt still counts
    // as shown while the desktop no longer shows it (its native window destroyed, unmapped,
    // minimised, on another desktop) is hidden first, so that showing maps it anew where the
    // user is.
    // A native window another client destroyed is one Qt still counts as made: showing it maps
    // nothing, so the widget forgets it and makes a new one.
    const QWindow* native = windowHandle();
    if (m_nativeLoss.lost()) {
        hide();
        destroy();
    } else if (isVisible() && (!native || !native->handle() || !native->isVisible() || !native->isExposed())) {
        hide();
    }
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    // A native window destroyed under the widget is not made again by showing it: the widget
    // forgets the one it lost and makes a new one.
    if (const QWindow* shown = windowHandle(); !shown || !shown->handle() || !shown->isVisible()) {
        hide();
        destroy();
        show();
    }
    raise();
    activateWindow();
}

// The desktop announces no change of its transparency setting, so nothing is observed that
// stopping would end.
void SettingsWindow::stop() {}

void SettingsWindow::presentSheet(QDialog* sheet, QWidget* owner) {
    sheet->setParent(owner ? owner : this, sheet->windowFlags() | Qt::Dialog);
    sheet->open();
}

void SettingsWindow::dismissSheetForPackage(const ControlRequest& request, const ControlResponse& response) {
    if (!response.ok ||
        (request.action != ControlAction::prepareUpdate && request.action != ControlAction::prepareUninstall))
        return;
    m_navigation.raiseSheetEpoch();
    m_model->settingsChanges().setShortcutRecording(false);
    endSheets(this, 0);
    // A dialog run modally for the whole application (a file dialog, an alert); window-modal
    // dialogs are sheets, and those deeper than the closer reaches stay.
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        modal && modal->windowModality() == Qt::ApplicationModal)
        modal->reject();
}

void SettingsWindow::endSheets(QWidget* owner, int depth) {
    if (depth > deepestSheet)
        return;
    for (QDialog* sheet : owner->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (!sheet->isVisible())
            continue;
        QPointer<QDialog> alive(sheet);
        endSheets(sheet, depth + 1);
        if (!alive)
            continue;
        sheet->reject();
        if (alive && alive->isVisible())
            alive->hide();
    }
}

bool SettingsWindow::isCloseShortcut(const QKeyEvent& event) {
    // A repeat of the press closes nothing more: it may arrive after the window was shown again.
    return event.type() == QEvent::KeyPress && !event.isAutoRepeat() && event.modifiers() == Qt::ControlModifier &&
           event.key() == Qt::Key_W;
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != this)
        return QMainWindow::eventFilter(watched, event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // The desktop repeats a held key as a release and a press at one time, which Qt does not
    // always mark as a repeat: such a press closes nothing either (a Ctrl+W still held would
    // otherwise close the window again each time it is shown).
    if (key.type() == QEvent::KeyRelease) {
        if (key.key() == Qt::Key_W)
            m_closeKeyReleasedAt = key.timestamp();
        return QMainWindow::eventFilter(watched, event);
    }
    if (isCloseShortcut(key)) {
        if (key.timestamp() == 0 || key.timestamp() != m_closeKeyReleasedAt)
            close();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    if (onClosing)
        onClosing();
    completeOnboarding(*m_model);
    // Closing only hides the window. The close is answered as refused, since Qt destroys the
    // native window of one whose close was accepted, and a window made again from a destroyed
    // one may never be mapped: the next present() shows this one as it is.
    hide();
    event->ignore();
    if (onClose)
        onClose();
}

} // namespace oculant
