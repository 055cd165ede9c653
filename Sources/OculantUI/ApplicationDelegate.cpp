#include "OculantUI/ApplicationDelegate.h"

#include "OculantUI/ApplicationServices.h"

namespace oculant {

ApplicationDelegate::ApplicationDelegate() = default;

ApplicationDelegate::~ApplicationDelegate() { terminate(); }

std::optional<std::string> ApplicationDelegate::start() {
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

    observeSystemEvents();
    m_model->begin();
    return std::nullopt;
}

// Power source and Low Power Mode changes, wake, and clock and time-zone changes reach the model.
void ApplicationDelegate::observeSystemEvents() {
    std::weak_ptr<AppModel> weak = m_model;
    SystemEventsMonitor::Callbacks callbacks;
    callbacks.powerChanged = [weak] {
        if (auto model = weak.lock())
            model->refreshPower();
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
    m_systemEvents = std::make_unique<SystemEventsMonitor>(m_executor, *m_clock, m_readPower, std::move(callbacks));
    m_clockChanges = std::make_unique<ClockChangeNotifier>([weak] {
        if (auto model = weak.lock())
            model->tick();
    });
}

void ApplicationDelegate::terminate() {
    if (m_terminated || !m_started)
        return;
    m_terminated = true;
    m_systemEvents.reset();
    m_clockChanges.reset();
    m_model->shutdown();
    m_bridge->close();
    m_server->stop();
}

} // namespace oculant
