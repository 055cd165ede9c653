#include "OculantModel/SystemEvents/ModelSystemEvents.h"

#include "OculantModel/AppModel.h"

namespace oculant {

SystemEventsMonitor::Callbacks modelSystemEventCallbacks(std::weak_ptr<AppModel> weak) {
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
    return callbacks;
}

void forwardSessionActive(const std::weak_ptr<AppModel>& weak, bool active) {
    if (auto model = weak.lock())
        model->handleSystemTransition(active ? SystemTransition::userReturn : SystemTransition::userSwitch);
}

} // namespace oculant
