#pragma once

#include "OculantControl/Socket/LocalSocketServer.h"
#include "OculantModel/AppModel.h"
#include "OculantModel/ControlBridge.h"
#include "OculantModel/ControlCenter/AwakeControlPublisher.h"
#include "OculantModel/SystemEvents/SystemEventsMonitor.h"
#include "OculantUI/MenuBar/StatusItem.h"
#include "OculantUI/Platform/ClockChangeNotifier.h"
#include "OculantUI/Platform/QtExecutor.h"
#include "OculantUI/Platform/SystemEventNotifiers.h"

#include <memory>
#include <optional>
#include <string>

namespace oculant {

// Builds the application's long-lived objects at launch in a fixed order, owns the control
// socket server, and runs the orderly quit. Lives on the main thread.
class ApplicationDelegate {
public:
    ApplicationDelegate();
    ~ApplicationDelegate();

    // The start-up sequence. Returns the failure's description when the application cannot
    // start (for example another copy already serves this state directory).
    std::optional<std::string> start();
    // The orderly quit: ends holds, saves, releases assertions, stops serving.
    void terminate();

    bool started() const { return m_started; }
    AppModel* model() const { return m_model.get(); }

private:
    void observeSystemEvents();
    void startControlCenterPublisher();
    void publishControlCenterState();
    void startStatusItem();

    QtExecutor m_executor;
    const Clock* m_clock = nullptr;
    std::function<PowerState()> m_readPower;
    std::shared_ptr<AppModel> m_model;
    std::shared_ptr<ControlBridge> m_bridge;
    std::unique_ptr<LocalSocketServer> m_server;
    std::unique_ptr<SystemEventsMonitor> m_systemEvents;
    std::unique_ptr<SystemEventNotifiers> m_systemNotices;
    std::unique_ptr<ClockChangeNotifier> m_clockChanges;
    // Absent unless this is the application's own bundle and the group container exists.
    std::unique_ptr<AwakeControlPublisher> m_awakeControlPublisher;
    // Present only when the desktop has a system tray.
    std::unique_ptr<StatusItem> m_statusItem;
    AppModel::ObserverID m_publisherObserver = 0;
    bool m_started = false;
    bool m_terminated = false;
    Log m_log{"App"};
};

} // namespace oculant
