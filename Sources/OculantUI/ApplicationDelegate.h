#pragma once

#include "OculantControl/Socket/ActivationChannel.h"
#include "OculantControl/Socket/LocalSocketServer.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/Automation/AutomationService.h"
#include "OculantModel/ControlBridge.h"
#include "OculantModel/Menu/AccessibilitySettingsSource.h"
#include "OculantModel/Settings/SettingsPage.h"
#include "OculantModel/Shell/LaunchOptions.h"
#include "OculantModel/Shell/QuitDecision.h"
#include "OculantModel/Shortcuts/HotKeys.h"
#include "OculantServices/ControlCenter/AwakeControlPublisher.h"
#include "OculantServices/Shell/DockPresence.h"
#include "OculantServices/SystemEvents/SystemEventsMonitor.h"
#include "OculantUI/ApplicationEnvironment.h"
#include "OculantUI/Automation/AutomationBusFacade.h"
#include "OculantUI/Design/DesktopContrast.h"
#include "OculantUI/MenuBar/StatusItem.h"
#include "OculantUI/ModelSignals.h"
#include "OculantUI/Platform/ChangeNoticeNotifier.h"
#include "OculantUI/Platform/ClockChangeNotifier.h"
#include "OculantUI/Platform/QtExecutor.h"
#include "OculantUI/Platform/SocketServerNotifier.h"
#include "OculantUI/Platform/SystemEventNotifiers.h"
#include "OculantUI/Shell/AlertPresenter.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace oculant {

class SettingsWindow;

// Builds the application's long-lived objects at launch in a fixed order, owns the control
// socket server, which its event loop serves, and runs the orderly quit. Lives on the main
// thread. What is drawn (the tray's status item, the settings window) is made after the first
// turn of the event loop, the settings window only when it is first shown.
class ApplicationDelegate {
public:
    // The argument that opens the settings window at start, and that a second launch hands to the
    // copy already running.
    static constexpr const char* settingsArgument = LaunchOptions::settingsOption;

    // `environment` is what the entry read of the process environment; everything the delegate
    // makes is given it.
    explicit ApplicationDelegate(ApplicationEnvironment environment);
    ~ApplicationDelegate();

    // The start-up sequence with the process's arguments. Returns the failure's description when
    // the application cannot start (for example another copy already serves this state
    // directory), without logging it: the caller says what it means; nothing of the later steps
    // then exists. The status item, and the settings window when it opens at start, follow at
    // the event loop's first turn.
    std::optional<std::string> start(const QStringList& arguments = {});
    // The quit decision ("Quit Oculant", SIGTERM, the end of a package preparation): the model
    // prepares, and `onQuit` runs once it may exit. A refused quit shows the settings window.
    void requestQuit();
    // The orderly teardown: ends holds, saves, releases assertions, stops serving.
    void terminate();
    // Opens the settings window and brings it forward.
    void showSettings();
    // Asks the settings window for `page`, then opens it.
    void showSettingsPage(SettingsPage page);
    // Hands "oculant:" links to the model one after another, each awaited before the next, in
    // the order given; a link is skipped when the model is gone by its turn.
    void openURLs(const std::vector<std::string>& urls);
    // What the process's arguments ask (see LaunchOptions), the program's own name first.
    static LaunchOptions launchOptions(const QStringList& arguments);
    // The links among the process's arguments: every argument after the program's own that is
    // not an option, and every one after "--".
    static std::vector<std::string> linkArguments(const QStringList& arguments);

    // Set by the entry point: ends the event loop once a quit was decided.
    std::function<void()> onQuit;

    bool started() const { return m_started; }
    AppModel* model() const { return m_model.get(); }
    // None until the window is first shown.
    SettingsWindow* settingsWindow() const { return m_settings.get(); }
    const AlertPresenter& alerts() const { return m_alerts; }
    // The activation policy the Dock presence applied last; there is no Dock here to show it.
    ActivationPolicy appliedPolicy() const { return m_appliedPolicy; }
    const QuitDecision& quitDecision() const { return m_quit; }
    AutomationService* automation() const { return m_automation.get(); }

private:
    void installMainMenu();
    void startInterface(bool settingsAtStart);
    void watchHoldsFile();
    void watchLockFile();
    void lockFileChanged();
    void keepLock();
    SettingsWindow& madeSettingsWindow();
    void startStatusItem();
    void startDockPresence();
    void hookModelCallbacks();
    void refreshShortcuts();
    void observeSystemEvents();
    void startControlCenterPublisher();
    void publishControlCenterState();
    void askBatteryOverride(std::optional<double> duration);
    void askClosedLidOnBattery(std::function<void(bool)> answer);
    class Asking;
    void runPackageQuit();
    void openNextURL();

    const ApplicationEnvironment m_environment;
    QtExecutor m_executor;
    const Clock* m_clock = nullptr;
    std::function<PowerState()> m_readPower;
    std::shared_ptr<AppModel> m_model;
    std::shared_ptr<ControlBridge> m_bridge;
    std::unique_ptr<LocalSocketServer> m_server;
    std::unique_ptr<SocketServerNotifier> m_serverNotifier;
    // Changes others make to holds.json, which the model's saves then need not look for.
    std::unique_ptr<ChangeNoticeNotifier> m_holdsFileNotices;
    // Changes to app.lock and the state directory, after which the server keeps its lock (made
    // again when its watch of the directory is lost with the directory), and the pending look.
    std::unique_ptr<ChangeNoticeNotifier> m_lockFileNotices;
    bool m_lockFileWatched = false;
    std::optional<TimerID> m_lockCheck;
    std::unique_ptr<ChangeNoticeNotifier> m_powerNotices; // the power reading's, while it runs
    // A second launch with --settings or links asks through it.
    std::unique_ptr<ActivationChannel::Server> m_activation;
    LinuxAccessibilitySettings m_accessibility;
    // The desktop's increased-contrast setting, which the palette follows.
    std::unique_ptr<DesktopContrast> m_contrast;
    std::unique_ptr<SettingsWindow> m_settings;
    // Shortcuts, the Control Center toggle and scripting reach the model through the service,
    // which the session bus offers; bound once the model has begun.
    std::unique_ptr<AutomationService> m_automation;
    std::unique_ptr<AutomationBusFacade> m_automationBus;
    // Links waiting for their turn, and whether one is being opened.
    std::deque<std::string> m_pendingURLs;
    bool m_openingURL = false;
    // True when the desktop offers a tray; the status item lives there, else the settings window
    // is the way in and opens at start.
    bool m_hasTray = false;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<DockPresence<QWidget>> m_dock;
    // The Dock mode setting as the presence last followed it: a model change re-evaluates the
    // presence only when it changed (windows opening and closing re-evaluate it themselves).
    std::string m_dockMode;
    ActivationPolicy m_appliedPolicy = ActivationPolicy::accessory;
    AlertPresenter m_alerts;
    QuitDecision m_quit;
    std::unique_ptr<SystemEventsMonitor> m_systemEvents;
    std::unique_ptr<SystemEventNotifiers> m_systemNotices;
    std::unique_ptr<ClockChangeNotifier> m_clockChanges;
    // Absent unless this is the application's own bundle and the group container exists.
    std::unique_ptr<AwakeControlPublisher> m_awakeControlPublisher;
    // The global hot keys: the stored set, installed again after every change of the model.
    std::unique_ptr<HotKeys> m_hotKeys;
    // The model's change notices, as for every view.
    std::unique_ptr<ModelSignals> m_modelSignals;
    // Callbacks that outlive a turn of the loop (socket replies, alerts) hold this weakly.
    std::shared_ptr<ApplicationDelegate*> m_self = std::make_shared<ApplicationDelegate*>(this);
    bool m_started = false;
    bool m_terminated = false;
    Log m_log{"App"};
};

} // namespace oculant
