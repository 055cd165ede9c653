#pragma once

#include "OculantCore/Time/Calendar.h"
#include "OculantModel/Settings/SettingsNavigation.h"
#include "OculantPlatform/PowerManagement/BusAddresses.h"
#include "OculantPlatform/Simulation/SimulatedMac.h"
#include "OculantServices/Shell/CommandLineInstallation.h"
#include "OculantUI/Platform/NativeWindowLoss.h"

#include <QMainWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QKeyEvent;

namespace oculant {

class AccessibilitySettingsSource;
class AppModel;
class FilePicking;
class LoginItem;
class SettingsContent;
class UrlOpening;
struct ControlRequest;
struct ControlResponse;

// The application's one settings window: made hidden at launch, shown by present(), only hidden
// when closed (never deleted before the application ends), with the main menu on its menu bar.
// Main thread only.
class SettingsWindow final : public QMainWindow {
    Q_OBJECT
public:
    // The main menu's commands outside the window.
    struct MainMenu {
        std::function<void()> quit;
    };
    struct Resources {
        // The resource bundle the brand glyph comes from; nothing found leaves it out.
        std::filesystem::path bundle{};
        std::shared_ptr<UrlOpening> urlOpener{};
        // The pages' open and save panels.
        std::shared_ptr<FilePicking> filePicker{};
        // Launch at login for the General page; nothing leaves its button disabled.
        std::shared_ptr<LoginItem> loginItem{};
        // The Automation page's link to the command-line tool (CommandLineInstallation::current
        // for the user); none leaves nothing to install.
        CommandLineInstallation cliInstallation{};
        // The Why Awake page's simulated Mac, if any, and buses.
        SimulatedRoot simulatedRoot{};
        BusAddresses buses{};
        // The user's calendar, asked whenever a page shows a date; nothing shows dates in UTC in
        // no locale's style.
        std::function<Calendar()> calendar{};
    };

    SettingsWindow(std::shared_ptr<AppModel> model, MainMenu menu, const AccessibilitySettingsSource& accessibility,
                   Resources resources);
    ~SettingsWindow() override;

    // Shows the window in front (raising the presentation epoch every time).
    void present();
    // Stops following the accessibility settings; called while the application terminates.
    void stop();
    // After a successful package preparation (prepare-update, prepare-uninstall): every page is
    // rebuilt, shortcut recording ends, the window's sheets close innermost first and a modal
    // dialog is rejected. Any other request or a failed one changes nothing.
    void dismissSheetForPackage(const ControlRequest& request, const ControlResponse& response);
    SettingsNavigation& navigation() { return m_navigation; }
    SettingsContent* content() const { return m_content; }
    // Opens `sheet` as a sheet of `owner` (the window, or a sheet already open), window-modal,
    // with open(). Sheets are closed with the window's package dismissal.
    void presentSheet(QDialog* sheet, QWidget* owner = nullptr);

    // Before the window closes (the Dock presence leaves it out) and after it closed.
    std::function<void()> onClosing;
    std::function<void()> onClose;

    // Exactly Ctrl with W, pressed (not repeated): the close shortcut. Ctrl stands for the Mac's
    // Command here.
    static bool isCloseShortcut(const QKeyEvent& event);
    // Sheets nested deeper than this (counted from 0) are left alone.
    static constexpr int deepestSheet = 7;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyContent(bool solid);
    static void endSheets(QWidget* owner, int depth);

    std::shared_ptr<AppModel> m_model;
    const AccessibilitySettingsSource& m_accessibility;
    SettingsNavigation m_navigation;
    SettingsContent* m_content = nullptr;
    std::optional<bool> m_solid;
    Resources m_resources;
    // When the W key was last released, as the desktop stamps key events; 0 for never.
    quint64 m_closeKeyReleasedAt = 0;
    // Whether another client destroyed the native window.
    NativeWindowLoss m_nativeLoss{*this};
};

} // namespace oculant
