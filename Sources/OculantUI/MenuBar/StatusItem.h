#pragma once

#include "OculantModel/Menu/AwakeMenu.h"

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>

class QWidget;

namespace oculant {

class AppModel;
class Clock;
class Executor;
class LinuxAccessibilitySettings;
class MenuBarController;
class ModelSignals;
class TrayStatusItemHost;

// The application's status item in the system tray: the tray host, its controller and the
// dialogs of the awake menu, redrawn at every change of the model. The delegate makes one when a
// tray exists and sets the callbacks of the rows it can serve before `start()`.
class StatusItem final : public QObject {
    Q_OBJECT

public:
    static bool trayAvailable();

    // `homeDirectory`: the user's home folder (ApplicationEnvironment::homeDirectory), where the
    // download pickers look for the folder they start in; empty when unknown.
    StatusItem(std::shared_ptr<AppModel> model, Executor& executor, const Clock& clock,
               std::filesystem::path homeDirectory = {}, QObject* parent = nullptr);
    ~StatusItem() override;

    // The rows' callbacks outside the model: settings, about, inspector, quit, support links.
    // The duration and download dialogs are the status item's own.
    void setActions(AwakeMenuActions actions);
    // Draws the item and follows the model from now on.
    void start();
    // Opens the awake menu (the hot key's and the main menu's way in).
    void showMenu();
    // Stops the timers at termination.
    void stop();

    TrayStatusItemHost& host() { return *m_host; }
    MenuBarController& controller() { return *m_controller; }

    // The dialogs, opened without blocking; their answers go to the model.
    void promptDuration(bool until);
    void chooseDownload(bool folder);

    // Where the download pickers start: the Downloads folder in `homeDirectory` when there is
    // one, else `homeDirectory` itself (empty leaves the choice to Qt).
    static std::filesystem::path downloadStartFolder(const std::filesystem::path& homeDirectory);

private:
    std::shared_ptr<AppModel> m_model;
    Executor& m_executor;
    const Clock& m_clock;
    std::filesystem::path m_homeDirectory;
    std::unique_ptr<LinuxAccessibilitySettings> m_accessibility;
    TrayStatusItemHost* m_host;
    std::shared_ptr<MenuBarController> m_controller;
    ModelSignals* m_signals = nullptr;
};

} // namespace oculant
