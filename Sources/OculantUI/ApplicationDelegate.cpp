#include "OculantUI/ApplicationDelegate.h"

#include "OculantModel/ResourceBundle.h"
#include "OculantPlatform/PowerManagement/PowerSources.h"
#include "OculantPlatform/Processes/ApplicationBundle.h"
#include "OculantUI/ApplicationServices.h"
#include "OculantUI/Typography/FontRegistry.h"

#include <QCoreApplication>

namespace oculant {

ApplicationDelegate::ApplicationDelegate() = default;

ApplicationDelegate::~ApplicationDelegate() { terminate(); }

std::optional<std::string> ApplicationDelegate::start() {
    // Before any view asks for a font role.
    FontRegistry::shared().registerBundledFonts(applicationResourceBundle());
    AppServices services = applicationServices(m_executor);
    // The system-event monitor reads the same clock and power source as the model.
    m_clock = services.clock;
    m_readPower = services.readPower;
    m_model = AppModel::create(std::move(services));
    m_bridge = ControlBridge::create(m_executor, m_model);

    try {
        // The socket's thread may still be serving a request after the delegate is gone: its
        // handler and replies hold the bridge, never the delegate.
        m_server = std::make_unique<LocalSocketServer>(
            m_model->endpoint(), [bridge = m_bridge](const ControlRequest& request, LocalSocketServer::Reply reply) {
                bridge->answer(request, std::move(reply));
            });
    } catch (const std::exception& error) {
        m_log.error("Startup failed: {}", error.what());
        m_model.reset();
        return std::string(error.what());
    }
    m_started = true;

    startStatusItem();
    observeSystemEvents();
    startControlCenterPublisher();
    m_model->begin();
    publishControlCenterState();
    return std::nullopt;
}

// The status item, when the desktop has a tray. Its menu's rows outside the model call back here.
void ApplicationDelegate::startStatusItem() {
    if (!StatusItem::trayAvailable())
        return;
    m_statusItem = std::make_unique<StatusItem>(m_model, m_executor, *m_clock);
    AwakeMenuActions actions;
    // The orderly quit runs once the main loop has returned (Sources/Oculant/main.cpp).
    actions.quit = [] { QCoreApplication::quit(); };
    m_statusItem->setActions(std::move(actions));
    m_statusItem->start();
}

// The Control Center state follows every change of the model; the control reads awake.json.
void ApplicationDelegate::startControlCenterPublisher() {
    const auto bundle = ApplicationBundle::main();
    const auto identifier = bundle ? bundle->identifier() : std::nullopt;
    m_awakeControlPublisher = AwakeControlPublisher::live(
        identifier, [] { return AwakeControlStateStore::shared(); }, AwakeControlPublisher::liveReload());
    if (!m_awakeControlPublisher)
        return;
    m_publisherObserver = m_model->observe([this](ModelField field) {
        if (field == ModelField::change)
            publishControlCenterState();
    });
}

void ApplicationDelegate::publishControlCenterState() {
    if (m_awakeControlPublisher && m_model)
        m_awakeControlPublisher->publish(m_model->engine().snapshot());
}

// Power source and Low Power Mode changes, sleep and wake, and clock and time-zone changes reach
// the model. Nothing here polls: each fact has a notice from the system (see docs/architecture.md).
void ApplicationDelegate::observeSystemEvents() {
    std::weak_ptr<AppModel> weak = m_model;
    SystemEventsMonitor::Callbacks callbacks;
    callbacks.powerChanged = [weak] {
        if (auto model = weak.lock())
            model->refreshPower();
    };
    callbacks.willSleep = [weak] {
        if (auto model = weak.lock())
            model->handleSystemTransition(SystemTransition::sleep);
    };
    callbacks.didWake = [weak] {
        auto model = weak.lock();
        if (!model)
            return;
        model->refreshPower();
        model->tick();
        if (model->settings().startAfterWake)
            model->automaticStart("After wake");
    };
    // A battery whose firmware announces no change of charge is read now and then.
    auto needsPoll = [](const PowerState& power) {
        return power.batteryPercent && !PowerSources::powerSourceIsSimulated();
    };
    m_systemEvents = std::make_unique<SystemEventsMonitor>(m_executor, *m_clock, m_readPower, std::move(callbacks),
                                                           std::move(needsPoll));
    m_systemNotices = systemEventNotifiers(*m_systemEvents);
    m_clockChanges = std::make_unique<ClockChangeNotifier>([weak, events = m_systemEvents.get()] {
        // The kernel also reports a resume as a clock change. Schedules are read on the wall
        // clock and in the time zone, so the triggers look again.
        events->clockChanged();
        if (auto model = weak.lock()) {
            model->tick();
            model->refreshTriggers();
        }
    });
}

void ApplicationDelegate::terminate() {
    if (m_terminated || !m_started)
        return;
    m_terminated = true;
    if (m_statusItem)
        m_statusItem->stop();
    m_clockChanges.reset();
    m_systemNotices.reset();
    m_systemEvents.reset();
    m_model->shutdown();
    // What the shutdown left (normally no holds) is the control's last word.
    publishControlCenterState();
    if (m_awakeControlPublisher)
        m_model->removeObserver(m_publisherObserver);
    m_bridge->close();
    m_server->stop();
}

} // namespace oculant
