#include "OculantUI/ApplicationDelegate.h"

#include "OculantControl/Protocol/ControlAction.h"
#include "OculantControl/Socket/DescriptorBudget.h"
#include "OculantCore/Holds/StateFileEvents.h"
#include "OculantCore/Power/CachedPowerReading.h"
#include "OculantModel/Features/AutomationFeature.h"
#include "OculantModel/Features/ClosedLidFeature.h"
#include "OculantModel/Features/HoldsFeature.h"
#include "OculantModel/Features/LifecycleFeature.h"
#include "OculantModel/Features/TriggersFeature.h"
#include "OculantModel/ModelText.h"
#include "OculantModel/ResourceBundle.h"
#include "OculantPlatform/PowerManagement/PowerSources.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"
#include "OculantServices/Shell/CommandLineInstallation.h"
#include "OculantServices/Shell/LoginItem.h"
#include "OculantServices/Shell/PackageQuit.h"
#include "OculantServices/Shell/SupportLinks.h"
#include "OculantModel/SystemEvents/ModelSystemEvents.h"
#include "OculantUI/ApplicationServices.h"
#include "OculantUI/Design/DesktopContrastSource.h"
#include "OculantUI/MenuBar/DesktopUrlOpener.h"
#include "OculantUI/Settings/FilePicking.h"
#include "OculantUI/Settings/SettingsStyle.h"
#include "OculantUI/Settings/SettingsWindow.h"
#include "OculantUI/Shortcuts/X11HotKeys.h"
#include "OculantUI/Typography/FontRegistry.h"

#include <QApplication>
#include <algorithm>
#include <set>

namespace oculant {

namespace {

// The name under which the battery-floor question is asked one at a time.
constexpr std::string_view batteryOverrideQuestion = "batteryOverride";

// How long the state directory stays quiet after app.lock or the directory itself changed before
// the lock is made good again: a removal of the whole directory (rm -rf) takes its files one
// after the other, and a lock file made again in between would make it fail ("Directory not
// empty"). A new start meanwhile finds this copy through its control socket.
constexpr double lockCheckDelaySeconds = 0.2;

} // namespace

ApplicationDelegate::ApplicationDelegate(ApplicationEnvironment environment)
    : m_environment(std::move(environment)), m_quit(m_executor, {[this](bool terminate) {
                              if (terminate) {
                                  if (onQuit)
                                      onQuit();
                                  return;
                              }
                              // The quit was refused: automation works again.
                              if (m_automation && m_model)
                                  m_automation->bind(m_model);
                          },
                          [this] { showSettings(); }}) {}

// The model's questions, answered by the delegate while it runs: refused once it has
// terminated (the battery question, a shortcut set) or ignored (the battery override).
class ApplicationDelegate::Asking final : public UserAsking {
public:
    explicit Asking(std::weak_ptr<ApplicationDelegate*> self) : m_self(std::move(self)) {}

    void askBatteryOverride(std::optional<double> duration) override {
        if (auto* delegate = running())
            delegate->askBatteryOverride(duration);
    }
    void askClosedLidOnBattery(std::function<void(bool)> answer) override {
        auto* delegate = running();
        if (!delegate)
            return answer(false);
        delegate->askClosedLidOnBattery(std::move(answer));
    }
    std::optional<std::string> assignShortcuts(const ShortcutMap& configuration) override {
        auto* delegate = running();
        if (!delegate || !delegate->m_hotKeys)
            return std::string(ModelText::quitting);
        return delegate->m_hotKeys->assign(configuration);
    }

private:
    ApplicationDelegate* running() const {
        const auto self = m_self.lock();
        return self && *self && !(*self)->m_terminated ? *self : nullptr;
    }

    std::weak_ptr<ApplicationDelegate*> m_self;
};

ApplicationDelegate::~ApplicationDelegate() {
    *m_self = nullptr;
    terminate();
}

std::optional<std::string> ApplicationDelegate::start(const QStringList& arguments) {
    // 1: the main menu.
    installMainMenu();

    // 2: the services (the endpoint, the power-assertion adapter and the rest), then the model.
    auto power = applicationPowerReading(m_environment);
    AppServices services = applicationServices(m_executor, m_environment, std::make_shared<Asking>(m_self), power);
    // The system-event monitor reads the same clock and power source as the model.
    m_clock = services.clock;
    m_readPower = services.readPower;
    m_model = AppModel::create(std::move(services));
    m_bridge = ControlBridge::create(m_model);
    m_automation = std::make_unique<AutomationService>(m_executor, *m_clock, m_environment.user);

    // 3: the control socket, served by this thread's event loop; it also holds the state
    // directory's single-instance lock. Both sockets hold at most what the process's limit on
    // open files leaves beside what the application needs, and say in the log while one of
    // them cannot be made again after its removal.
    const auto openFiles = DescriptorBudget::openFileLimit();
    const auto socketSlots = DescriptorBudget::forLimit(openFiles);
    const auto rebindReport = [log = m_log](std::string socket) {
        return [log, socket = std::move(socket)](const std::optional<std::string>& failure) {
            if (failure)
                log.error("The {} socket couldn't be made again; trying again: {}", socket, *failure);
            else
                log.info("The {} socket was made again.", socket);
        };
    };
    try {
        // A reply may be given after the delegate is gone: the handler and replies hold the
        // bridge and a weak reference to the delegate.
        std::weak_ptr<ApplicationDelegate*> self = m_self;
        m_server = std::make_unique<LocalSocketServer>(
            m_model->endpoint(),
            [bridge = m_bridge, self](const ControlRequest& request, LocalSocketServer::Reply reply) {
                // The reply is written before the quit that a prepared package asks for begins,
                // and the settings window closes its sheets after a successful preparation. A
                // request whose client has hung up by the time it is read is not carried out.
                auto callerGone = [reply] { return reply.callerGone(); };
                bridge->answer(request, [reply = std::move(reply), request, self](ControlResponse response) {
                    const bool packagePrepared =
                        response.ok && (request.action == ControlAction::prepareUpdate ||
                                        request.action == ControlAction::prepareUninstall);
                    auto delegate = self.lock();
                    if (delegate && *delegate && (*delegate)->m_settings)
                        (*delegate)->m_settings->dismissSheetForPackage(request, response);
                    reply(std::move(response));
                    if (packagePrepared && delegate && *delegate)
                        (*delegate)->runPackageQuit();
                }, std::move(callerGone));
            },
            LocalSocketServer::Options{.maximumFittedReplies = socketSlots.fittedReplies,
                                       .maximumConnections = socketSlots.control,
                                       .openFiles = openFiles,
                                       .rebindReport = rebindReport("control")});
    } catch (const std::exception& error) {
        // Said by the caller, which knows whether this ends the start or hands over to the copy
        // that runs.
        m_automation->unavailable();
        m_bridge.reset();
        m_model.reset();
        return std::string(error.what());
    }
    watchHoldsFile();
    watchLockFile();
    // Changes of the simulated Mac's power files are heard here rather than looked for on every
    // reading. Watched before the socket: when both are ready in one turn of the loop, Qt's GLib
    // dispatcher serves its notifiers in the order they were made, so the change is taken first.
    m_powerNotices = std::make_unique<ChangeNoticeNotifier>(CachedPowerReading::loopNotices(std::move(power)), nullptr);
    m_serverNotifier = std::make_unique<SocketServerNotifier>(*m_server);
    m_started = true;
    m_quit.setModel(m_model);
    // A second launch with --settings or links hands over here; without it the application
    // still runs.
    try {
        std::weak_ptr<ApplicationDelegate*> self = m_self;
        m_activation = std::make_unique<ActivationChannel::Server>(
            m_model->endpoint(), [this, self](const std::string& line) {
                m_executor.post([self, url = ActivationChannel::openedURL(line)] {
                    auto delegate = self.lock();
                    if (!delegate || !*delegate)
                        return;
                    if (url)
                        (*delegate)->openURLs({*url});
                    else
                        (*delegate)->showSettings();
                });
            },
            ActivationChannel::Server::Options{.maximumConnections = socketSlots.activation,
                                               .openFiles = openFiles,
                                               .rebindReport = rebindReport("activation")});
    } catch (const std::exception& error) {
        m_log.error("Activation socket unavailable: {}", error.what());
    }
    // Automation on the session bus; calls made before the model has begun wait for it.
    m_automationBus = std::make_unique<AutomationBusFacade>(*m_automation, m_environment.buses.session);

    // 4: the Dock presence and the Control Center publisher.
    startDockPresence();
    startControlCenterPublisher();

    // 5: the hot keys and the model's callbacks.
    m_hotKeys = std::make_unique<HotKeys>(desktopHotKeys(), m_model);
    m_hotKeys->openMenu = [this] {
        if (m_statusItem)
            m_statusItem->showMenu();
    };
    hookModelCallbacks();
    refreshShortcuts();

    // 6: power source, clock, sleep and session changes.
    observeSystemEvents();

    // 7: the model begins, automation is bound to it, the Control Center is told its state,
    // and the links given at launch open.
    m_model->begin();
    m_automation->bind(m_model);
    publishControlCenterState();
    const LaunchOptions options = launchOptions(arguments);
    openURLs(options.links);

    // 8: what is drawn comes after the first turn of the event loop, so that a request made
    // while the application started is answered first.
    const bool settingsAtStart = !m_model->settings().onboardingComplete || options.settings;
    std::weak_ptr<ApplicationDelegate*> self = m_self;
    m_executor.post([self, settingsAtStart] {
        if (auto delegate = self.lock(); delegate && *delegate && !(*delegate)->m_terminated)
            (*delegate)->startInterface(settingsAtStart);
    });
    return std::nullopt;
}

// The fonts, the status item and, when it is to open at start, the settings window.
void ApplicationDelegate::startInterface(bool settingsAtStart) {
    // 1: requests waiting since the start are answered before anything is drawn.
    m_serverNotifier->serveNow();

    // 2: the bundled fonts, before any view asks for a font role, and the style that keeps every
    // control's frame visible; the palette follows the desktop's contrast from here on.
    FontRegistry::shared().registerBundledFonts(applicationResourceBundle());
    SettingsStyle::install();
    m_contrast =
        std::make_unique<DesktopContrast>(std::make_unique<DesktopContrastSource>(m_environment.buses.session));

    // 3: the status item, when the desktop has a tray to hold it.
    m_hasTray = StatusItem::trayAvailable();
    m_model->closedLid().setMenuAvailable(m_hasTray);
    if (m_hasTray)
        startStatusItem();

    // 4: the settings window at start: before onboarding is done, when asked for, and whenever
    // there is no tray to reach the application from. Otherwise it is made when first shown.
    if (settingsAtStart || !m_hasTray)
        showSettings();
}

// The state directory exists once the server runs. Without a watch (no inotify, the directory
// went away) every save looks at the file again.
void ApplicationDelegate::watchHoldsFile() {
    const std::filesystem::path file = m_model->holdsFile();
    auto events = std::make_unique<StateFileEvents>(file.parent_path(), file.filename().string());
    const StateFileEvents* source = events.get();
    std::weak_ptr<AppModel> weak = m_model;
    m_holdsFileNotices = std::make_unique<ChangeNoticeNotifier>(std::move(events), [weak, source] {
        auto model = weak.lock();
        if (!model)
            return;
        model->holdsFileChanged();
        if (!source->watching())
            model->noticeHoldsFileChanges(false);
    });
    m_model->noticeHoldsFileChanges(m_holdsFileNotices->active() && source->watching());
}

// The single-instance lock outlives a removal of app.lock or of the state directory: such a
// change is followed, once the directory is quiet, by the server making the file again and
// taking the lock (see LocalSocketServer::keepLock).
void ApplicationDelegate::watchLockFile() {
    auto events = std::make_unique<StateFileEvents>(m_model->endpoint().stateDirectory,
                                                    std::string(SingleInstanceLock::fileName));
    m_lockFileWatched = events->watching();
    const StateFileEvents* source = events.get();
    std::weak_ptr<ApplicationDelegate*> self = m_self;
    m_lockFileNotices = std::make_unique<ChangeNoticeNotifier>(std::move(events), [self, source] {
        auto delegate = self.lock();
        if (!delegate || !*delegate)
            return;
        (*delegate)->m_lockFileWatched = source->watching();
        (*delegate)->lockFileChanged();
    });
}

// Every change puts the look off until the directory has been quiet for a moment.
void ApplicationDelegate::lockFileChanged() {
    if (m_lockCheck)
        m_executor.cancel(*m_lockCheck);
    std::weak_ptr<ApplicationDelegate*> self = m_self;
    m_lockCheck = m_executor.schedule(lockCheckDelaySeconds, [self] {
        if (auto delegate = self.lock(); delegate && *delegate)
            (*delegate)->keepLock();
    });
}

void ApplicationDelegate::keepLock() {
    m_lockCheck.reset();
    if (m_terminated || !m_server)
        return;
    if (!m_server->keepLock())
        m_log.error("The state directory's lock couldn't be taken again.");
    if (m_model)
        m_model->tellSetAsideEntries(); // what stood where app.lock goes
    // A directory made again is watched anew; a change between the lock and the new watch is
    // looked at once more.
    if (!m_lockFileWatched) {
        watchLockFile();
        if (m_lockFileWatched)
            lockFileChanged();
    }
}

// Made when first needed: the window, its menu bar and its pages.
SettingsWindow& ApplicationDelegate::madeSettingsWindow() {
    if (!m_settings) {
        FontRegistry::shared().registerBundledFonts(applicationResourceBundle());
        m_settings = std::make_unique<SettingsWindow>(
            m_model, SettingsWindow::MainMenu{[this] { requestQuit(); }},
            m_accessibility,
            SettingsWindow::Resources{.bundle = applicationResourceBundle(),
                                      .urlOpener = std::make_shared<DesktopUrlOpener>(),
                                      .filePicker = makeDialogFilePicker(m_environment.homeDirectory),
                                      .loginItem = std::make_shared<LoginItem>(
                                          SystemLoginItemService::current(m_environment.user, m_environment.program)),
                                      .cliInstallation = CommandLineInstallation::current(m_environment.user, m_environment.program),
                                      .simulatedRoot = m_environment.simulatedRoot,
                                      .buses = m_environment.buses,
                                      .calendar = m_environment.calendar});
        m_settings->onClosing = [this] {
            if (m_dock)
                m_dock->update(m_settings.get());
        };
    }
    return *m_settings;
}

// The status item's rows outside the model call back here. About and the hold inspector are
// pages of the settings window.
void ApplicationDelegate::startStatusItem() {
    m_statusItem = std::make_unique<StatusItem>(m_model, m_executor, *m_clock, m_environment.homeDirectory);
    std::weak_ptr<ApplicationDelegate*> self = m_self;
    auto onDelegate = [self](void (ApplicationDelegate::*action)()) {
        return [self, action] {
            if (auto delegate = self.lock(); delegate && *delegate)
                ((*delegate)->*action)();
        };
    };
    AwakeMenuActions actions;
    actions.openSettings = onDelegate(&ApplicationDelegate::showSettings);
    actions.openOverview = [self] {
        if (auto delegate = self.lock(); delegate && *delegate)
            (*delegate)->showSettingsPage(SettingsPage::overview);
    };
    actions.openAbout = [self] {
        if (auto delegate = self.lock(); delegate && *delegate)
            (*delegate)->showSettingsPage(SettingsPage::about);
    };
    actions.openInspector = [self] {
        if (auto delegate = self.lock(); delegate && *delegate)
            (*delegate)->showSettingsPage(SettingsPage::inspector);
    };
    actions.quit = onDelegate(&ApplicationDelegate::requestQuit);
    for (const auto& link : SupportLinks::all())
        actions.supportLinks.push_back({link.title, link.url});
    actions.urlOpener = std::make_shared<DesktopUrlOpener>();
    m_statusItem->setActions(std::move(actions));
    m_statusItem->start();
}

// On this desktop the main menu is the settings window's own menu bar (Settings…, Quit Oculant),
// made with the window; nothing is global.
void ApplicationDelegate::installMainMenu() {}

void ApplicationDelegate::showSettings() {
    if (!m_model || m_terminated)
        return;
    m_log.info("Settings window shown");
    madeSettingsWindow().present();
    if (m_dock)
        m_dock->update();
}

void ApplicationDelegate::showSettingsPage(SettingsPage page) {
    if (!m_model || m_terminated)
        return;
    madeSettingsWindow().navigation().show(page);
    showSettings();
}

void ApplicationDelegate::openURLs(const std::vector<std::string>& urls) {
    m_pendingURLs.insert(m_pendingURLs.end(), urls.begin(), urls.end());
    openNextURL();
}

void ApplicationDelegate::openNextURL() {
    if (m_openingURL || m_pendingURLs.empty())
        return;
    const std::string url = std::move(m_pendingURLs.front());
    m_pendingURLs.pop_front();
    if (!m_model || m_terminated)
        return openNextURL();
    m_openingURL = true;
    std::weak_ptr<ApplicationDelegate*> self = m_self;
    m_model->automation().openURL(url, [self] {
        if (auto delegate = self.lock(); delegate && *delegate) {
            (*delegate)->m_openingURL = false;
            (*delegate)->openNextURL();
        }
    });
}

LaunchOptions ApplicationDelegate::launchOptions(const QStringList& arguments) {
    std::vector<std::string> given;
    for (qsizetype index = 1; index < arguments.size(); ++index)
        given.push_back(arguments[index].toStdString());
    return LaunchOptions::parse(given);
}

std::vector<std::string> ApplicationDelegate::linkArguments(const QStringList& arguments) {
    return launchOptions(arguments).links;
}

void ApplicationDelegate::requestQuit() {
    // Automation is refused from the first quit request on; a refused quit binds it again.
    if (m_automation)
        m_automation->unavailable();
    if (m_quit.request() == QuitDecision::Answer::now && onQuit)
        onQuit();
}

void ApplicationDelegate::runPackageQuit() {
    std::weak_ptr<ApplicationDelegate*> self = m_self;
    PackageQuit{}.run(m_executor, [self] {
        if (auto delegate = self.lock(); delegate && *delegate)
            (*delegate)->requestQuit();
    });
}

// There is no Dock on this desktop: the presence keeps its policy in line with the setting and
// the open windows, and applying a policy only records it.
void ApplicationDelegate::startDockPresence() {
    std::weak_ptr<AppModel> weak = m_model;
    m_dock = std::make_unique<DockPresence<QWidget>>(
        [weak] {
            auto model = weak.lock();
            return DockIconModes::fromSetting(model ? model->settings().dockMode : std::string());
        },
        [](const QWidget* closing) {
            std::vector<DockWindowFacts> facts;
            for (const QWidget* window : QApplication::topLevelWidgets()) {
                const bool panel = window->windowType() == Qt::Dialog || window->windowType() == Qt::Popup ||
                                   window->windowType() == Qt::ToolTip || window->windowType() == Qt::Tool;
                facts.push_back({.isVisible = window->isVisible(),
                                 .isMiniaturized = window->isMinimized(),
                                 .isPanel = panel,
                                 .canBecomeMain = !panel,
                                 .isClosing = window == closing});
            }
            return facts;
        },
        ActivationPolicy::accessory, [this](ActivationPolicy policy, const QWidget*) { m_appliedPolicy = policy; });
    m_dockMode = m_model->settings().dockMode;
    m_dock->update();
}

void ApplicationDelegate::hookModelCallbacks() {
    m_modelSignals = std::make_unique<ModelSignals>(m_model);
    QObject::connect(m_modelSignals.get(), &ModelSignals::fieldChanged, m_modelSignals.get(), [this](ModelField field) {
        if (field != ModelField::change)
            return;
        if (m_dock && m_model->settings().dockMode != m_dockMode) {
            m_dockMode = m_model->settings().dockMode;
            m_dock->update();
        }
        refreshShortcuts();
        publishControlCenterState();
    });
}

void ApplicationDelegate::askClosedLidOnBattery(std::function<void(bool)> answer) {
    m_alerts.present({"Keep working with the lid closed on battery?",
                      "Keep your Mac ventilated. Don't put it in a bag while it's working. Closed-lid mode "
                      "replaces macOS sleep protections with Oculant's battery, temperature and time limits.",
                      {"Cancel", "Enable Closed-Lid"}},
                     [answer = std::move(answer)](int chosen) { answer(chosen == 1); });
}

void ApplicationDelegate::refreshShortcuts() {
    if (m_hotKeys && !m_terminated)
        m_hotKeys->refresh();
}

void ApplicationDelegate::askBatteryOverride(std::optional<double> duration) {
    if (!m_model)
        return;
    const int percent = m_model->engine().power().batteryPercent.value_or(0);
    // The question is about starting a hold by hand. Asked again while it is open (more clicks),
    // the open alert comes forward; answered after a hold was started by hand meanwhile, the
    // answer starts no other.
    std::set<UUID> manualHoldsWhenAsked;
    for (const auto& hold : m_model->engine().holds())
        if (hold.source == HoldSource::manual)
            manualHoldsWhenAsked.insert(hold.id);
    std::weak_ptr<AppModel> weak = m_model;
    auto answered = [weak, duration, manualHoldsWhenAsked](int chosen) {
        auto model = weak.lock();
        if (!model || chosen != 1)
            return;
        const auto& holds = model->engine().holds();
        const bool startedMeanwhile = std::any_of(holds.begin(), holds.end(), [&](const Hold& hold) {
            return hold.source == HoldSource::manual && !manualHoldsWhenAsked.contains(hold.id);
        });
        if (!startedMeanwhile)
            model->holds().start(duration, true);
    };
    m_alerts.present({"Start below your battery floor?",
                      "Battery is at " + std::to_string(percent) +
                          "%. Start Anyway overrides the floor for this hold only.",
                      {"Cancel", "Start Anyway"}},
                     std::move(answered), std::string(batteryOverrideQuestion));
}

// The Control Center state follows every change of the model; the control reads awake.json.
void ApplicationDelegate::startControlCenterPublisher() {
    const auto bundle = ApplicationBundle::main();
    const auto identifier = bundle ? bundle->identifier() : std::nullopt;
    m_awakeControlPublisher = AwakeControlPublisher::live(
        identifier,
        [lookup = AwakeControlStateStore::containerLookup(m_environment.simulatedRoot, m_environment.user)] {
            return AwakeControlStateStore::shared(lookup);
        },
        AwakeControlPublisher::liveReload());
}

void ApplicationDelegate::publishControlCenterState() {
    if (m_awakeControlPublisher && m_model)
        m_awakeControlPublisher->publish(m_model->engine().holds(), m_model->engine().automationPaused());
}

// Power source and Low Power Mode changes, sleep and wake, and clock and time-zone changes reach
// the model. Nothing here polls: each fact has a notice from the system (see docs/architecture.md).
void ApplicationDelegate::observeSystemEvents() {
    std::weak_ptr<AppModel> weak = m_model;
    SystemEventsMonitor::Callbacks callbacks = modelSystemEventCallbacks(weak);
    // A battery whose firmware announces no change of charge is read now and then.
    auto needsPoll = [root = m_environment.simulatedRoot](const PowerState& power) {
        return power.batteryPercent && !PowerSources::powerSourceIsSimulated(root);
    };
    m_systemEvents = std::make_unique<SystemEventsMonitor>(m_executor, *m_clock, m_readPower, std::move(callbacks),
                                                           std::move(needsPoll));
    m_systemNotices =
        systemEventNotifiers(*m_systemEvents, m_environment.simulatedRoot,
                             [weak](bool active) { forwardSessionActive(weak, active); });
    m_clockChanges = std::make_unique<ClockChangeNotifier>([weak, events = m_systemEvents.get()] {
        // The kernel also reports a resume as a clock change. Schedules are read on the wall
        // clock and in the time zone, so the triggers look again.
        events->clockChanged();
        if (auto model = weak.lock()) {
            model->holds().tick();
            model->triggers().refresh();
        }
    });
}

void ApplicationDelegate::terminate() {
    if (m_automation)
        m_automation->unavailable();
    if (m_terminated || !m_started)
        return;
    m_terminated = true;
    m_automationBus.reset();
    m_pendingURLs.clear();
    m_activation.reset();
    if (m_statusItem)
        m_statusItem->stop();
    m_clockChanges.reset();
    m_systemNotices.reset();
    m_systemEvents.reset();
    // The last saves look at holds.json themselves, the last readings at the power files.
    m_powerNotices.reset();
    m_holdsFileNotices.reset();
    m_lockFileNotices.reset();
    if (m_lockCheck)
        m_executor.cancel(*m_lockCheck);
    m_model->noticeHoldsFileChanges(false);
    m_model->lifecycle().shutdown();
    // What the shutdown left (normally no holds) is the control's last word.
    publishControlCenterState();
    m_modelSignals.reset();
    m_bridge->close();
    m_server->stop();
    m_hotKeys->clear();
    if (m_settings) {
        m_settings->stop();
        m_settings->hide();
    }
}

} // namespace oculant
